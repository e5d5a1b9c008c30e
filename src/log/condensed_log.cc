#include "log/condensed_log.h"

#include <algorithm>
#include <cstring>

#include "text/words.h"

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

constexpr std::uint64_t kOnes = 0x0101010101010101ull;

// Whether a word holds a CR byte.
bool WordHoldsCr(std::uint64_t word) {
  std::uint64_t x = word ^ (kOnes * '\r');
  return ((x - kOnes) & ~x & (kOnes * 0x80)) != 0;
}

// Whether `size` bytes (at least 8) hold a CR, looked at eight at a time.
bool HoldsCr(const char* bytes, std::size_t size) {
  for (std::size_t at = 0;; at += 8) {
    if (at + 8 > size) at = size - 8;  // the last word overlaps the one before
    std::uint64_t word;
    std::memcpy(&word, bytes + at, 8);
    if (WordHoldsCr(word)) return true;
    if (at + 8 == size) return false;
  }
}

char* Put(std::string_view text, char* out) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// A line's CRs that do not follow an LF there become spaces.
void BlankLoneCrs(char* line, char* end) {
  if (!HoldsCr(line, static_cast<std::size_t>(end - line))) return;
  for (char* p = line; p < end; ++p) {
    if (*p == '\r' && (p == line || p[-1] != '\n')) *p = ' ';
  }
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
  BlankLoneCrs(out.data() + start, end);
}

std::size_t WriteCondensedLine(const MailRun& run, char* out) {
  const auto& [hub, date, time, imported, exported] = run;
  if (date.size() != 8 || time.size() != 5 || hub.size() > 8 || imported < 0 || imported > 9999 || exported < 0 ||
      exported > 9999) {
    std::string line;
    AppendCondensedLine(run, line);
    std::memcpy(out, line.data(), line.size());
    return line.size();
  }
  // The usual line: every field at its column, 37 characters, each put
  // whole.
  std::uint64_t date_word = LoadWord<std::uint64_t>(date.data());
  std::uint32_t time_word = LoadWord<std::uint32_t>(time.data());
  std::uint64_t hub_word = Word8(hub, ' ');
  StoreWord(std::uint16_t{'>' | ' ' << 8}, out);
  StoreWord(date_word, out + 2);
  out[10] = ' ';
  StoreWord(time_word, out + 11);
  out[15] = time[4];
  out[16] = ' ';
  StoreWord(hub_word, out + 17);
  StoreWord(std::uint16_t{' ' | ' ' << 8}, out + 25);
  StoreWord(kCountWords[static_cast<std::size_t>(imported)], out + 27);
  StoreWord(std::uint16_t{' ' | ' ' << 8}, out + 31);
  StoreWord(kCountWords[static_cast<std::size_t>(exported)], out + 33);
  if (WordHoldsCr(date_word) || WordHoldsCr(time_word | std::uint64_t{0x20202020} << 32) || time[4] == '\r' ||
      WordHoldsCr(hub_word)) {
    BlankLoneCrs(out, out + kCondensedLineLength);
  }
  return kCondensedLineLength;
}

CondensedLogWriter::CondensedLogWriter(WritableFile& file) : file_(file), buffer_(new char[kBufferSize]) {}

void CondensedLogWriter::Append(std::string_view text) {
  while (!text.empty()) {
    std::size_t n = std::min(text.size(), kBufferSize - size_);
    std::memcpy(buffer_.get() + size_, text.data(), n);
    size_ += n;
    text.remove_prefix(n);
    if (size_ == kBufferSize) Flush();
  }
}

void CondensedLogWriter::WriteHeader(std::string_view version) {
  Append("; Velmox ");
  Append(version);
  Append(
      " Condensed Sorvik Log File\r\n"
      ";\r\n"
      ";   Date    Time    Hub    Imp   Exp\r\n"
      "; -------- ----- -------- ----- -----\r\n");
}

void CondensedLogWriter::WriteRun(const MailRun& run) {
  ++runs_;
  std::size_t longest = 2 + run.date.size() + 1 + run.time.size() + 1 + std::max<std::size_t>(run.hub.size(), 8) +
                        1 + 5 + 1 + 5 + 2;
  if (longest > kBufferSize - size_) {
    Flush();
    if (longest > kBufferSize) {  // no log line gives such a run
      std::string line;
      AppendCondensedLine(run, line);
      Append(line);
      Append("\r\n");
      return;
    }
  }
  char* out = buffer_.get() + size_;
  std::size_t n = WriteCondensedLine(run, out);
  std::memcpy(out + n, "\r\n", 2);
  size_ += n + 2;
}

void CondensedLogWriter::DiscardFrom(Mark mark) {
  if (mark.bytes >= flushed_) {
    size_ = static_cast<std::size_t>(mark.bytes - flushed_);
  } else {
    size_ = 0;
    file_.Truncate(mark.bytes);
    flushed_ = mark.bytes;
  }
  runs_ = mark.runs;
}

void CondensedLogWriter::Flush() {
  file_.Write(std::string_view(buffer_.get(), size_));
  flushed_ += size_;
  size_ = 0;
}

void CondensedLogWriter::Close() {
  Flush();
  file_.Close();
}

}  // namespace velmox
