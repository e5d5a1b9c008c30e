#include "log/condensed_log.h"

#include <cstring>

namespace velmox {

namespace {

// Writes a count field's five characters at `out`.
char* WriteCount(std::int16_t count, char* out) {
  int value = count < -9999 ? -9999 : count;
  unsigned magnitude = static_cast<unsigned>(value < 0 ? -value : value);
  char* end = out + 5;
  char* p = end;
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  // The sign (a space when not negative), unless five digits leave no room.
  if (p > out) *--p = value < 0 ? '-' : ' ';
  while (p > out) *--p = ' ';
  return end;
}

// Whether `size` bytes (at least 8) hold a CR, looked at eight at a time.
bool HoldsCr(const char* bytes, std::size_t size) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x7F7F7F7F7F7F7F7Full;
  std::uint64_t found = 0;
  for (std::size_t at = 0;; at += 8) {
    if (at + 8 > size) at = size - 8;  // the last word overlaps the one before
    std::uint64_t word;
    std::memcpy(&word, bytes + at, 8);
    std::uint64_t x = word ^ (kOnes * '\r');
    found |= ~(((x & kHigh) + kHigh) | x | kHigh);
    if (at + 8 == size) return found != 0;
  }
}

char* Put(std::string_view text, char* out) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

}  // namespace

void AppendCondensedLine(const MailRun& run, std::string& out) {
  const auto& [hub, date, time, imported, exported] = run;
  std::size_t hub_width = hub.size() < 8 ? 8 : hub.size();
  std::size_t start = out.size();
  out.resize(start + 2 + date.size() + 1 + time.size() + 1 + hub_width + 1 + 5 + 1 + 5);
  char* p = out.data() + start;
  p = Put("> ", p);
  p = Put(date, p);
  *p++ = ' ';
  p = Put(time, p);
  *p++ = ' ';
  p = Put(hub, p);
  for (std::size_t i = hub.size(); i < hub_width; ++i) *p++ = ' ';
  *p++ = ' ';
  p = WriteCount(imported, p);
  *p++ = ' ';
  char* end = WriteCount(exported, p);
  // A log line may hold a CR as text, right after an LF; one that no longer
  // follows an LF here would end the condensed line early, so it is written
  // as a space.
  char* line = out.data() + start;
  if (HoldsCr(line, static_cast<std::size_t>(end - line))) {
    for (char* p = line; p < end; ++p) {
      if (*p == '\r' && (p == line || p[-1] != '\n')) *p = ' ';
    }
  }
}

void CondensedLogWriter::WriteHeader(std::string_view version) {
  buffer_ += "; Velmox ";
  buffer_ += version;
  buffer_ +=
      " Condensed Sorvik Log File\r\n"
      ";\r\n"
      ";   Date    Time    Hub    Imp   Exp\r\n"
      "; -------- ----- -------- ----- -----\r\n";
}

void CondensedLogWriter::WriteRun(const MailRun& run) {
  ++runs_;
  AppendCondensedLine(run, buffer_);
  buffer_ += "\r\n";
  if (buffer_.size() >= kBufferSize) Flush();
}

void CondensedLogWriter::DiscardFrom(Mark mark) {
  if (mark.bytes >= flushed_) {
    buffer_.resize(mark.bytes - flushed_);
  } else {
    buffer_.clear();
    file_.Truncate(mark.bytes);
    flushed_ = mark.bytes;
  }
  runs_ = mark.runs;
}

void CondensedLogWriter::Flush() {
  file_.Write(buffer_);
  flushed_ += buffer_.size();
  buffer_.clear();
}

void CondensedLogWriter::Close() {
  Flush();
  file_.Close();
}

}  // namespace velmox
