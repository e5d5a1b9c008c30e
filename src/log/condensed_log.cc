#include "log/condensed_log.h"

#include <algorithm>
#include <cstring>

#include "text/number_value.h"
#include "text/text.h"
#include "text/words.h"

namespace velmox {

namespace {

// The pieces follow one another, a space between two: the reader's columns
// are where the writer puts the fields of the usual widths.
static_assert(kCondensedDate.first == kCondensedLead + 1 && kCondensedTime.first == kCondensedDate.last + 2 &&
              kCondensedHub.first == kCondensedTime.last + 2 && kCondensedImported.first == kCondensedHub.last + 2 &&
              kCondensedExported.first == kCondensedImported.last + 2);
constexpr std::size_t kCountWidth = kCondensedImported.width();
static_assert(kCondensedExported.width() == kCountWidth && kCondensedHub.width() == 8);

// A count field's five characters, as a word: the usual counts from the
// table of four-column counts after their space.
inline std::uint64_t CountField(std::int16_t count) {
  if (count >= 0 && count < static_cast<std::int32_t>(kCountWords.size())) {
    return std::uint64_t{kCountWords[static_cast<std::size_t>(count)]} << 8 | ' ';
  }
  return CountWord(count < -9999 ? -9999 : count, kCountWidth);
}

inline char* PutCount(std::int16_t count, char* out) {
  std::uint64_t field = CountField(count);
  StoreWord(static_cast<std::uint32_t>(field), out);
  out[4] = static_cast<char>(field >> 32);
  return out + kCountWidth;
}

constexpr std::uint64_t kOnes = 0x0101010101010101ull;

// Of each byte of a word that is a CR, its top bit (and maybe of bytes above
// one): zero when the word holds none.
inline std::uint64_t CrsIn(std::uint64_t word) {
  std::uint64_t x = word ^ (kOnes * '\r');
  return (x - kOnes) & ~x & (kOnes * 0x80);
}

// A date, a time or a hub as it stands, those of the usual widths put whole;
// `crs` tells whether it held a CR.
inline char* Put(std::string_view text, char* out, std::uint64_t& crs) {
  if (text.size() == 8) {
    std::uint64_t word = LoadWord<std::uint64_t>(text.data());
    StoreWord(word, out);
    crs |= CrsIn(word);
  } else if (text.size() == 5) {
    std::uint32_t word = LoadWord<std::uint32_t>(text.data());
    StoreWord(word, out);
    out[4] = text[4];
    crs |= CrsIn(word | std::uint64_t{static_cast<unsigned char>(text[4])} << 32 | 0x2020200000000000ull);
  } else {
    std::memcpy(out, text.data(), text.size());
    crs |= text.find('\r') != std::string_view::npos;
  }
  return out + text.size();
}

// The hub, filled out with spaces to its field.
inline char* PutHub(std::string_view hub, char* out, std::uint64_t& crs) {
  if (hub.size() > kCondensedHub.width()) return Put(hub, out, crs);
  std::uint64_t word = Word8(hub, ' ');
  StoreWord(word, out);
  crs |= CrsIn(word);
  return out + kCondensedHub.width();
}

// A line's CRs that do not follow an LF there become spaces.
void BlankLoneCrs(char* line, char* end) {
  for (char* p = line; p < end; ++p) {
    if (*p == '\r' && (p == line || p[-1] != '\n')) *p = ' ';
  }
}

}  // namespace

std::size_t WriteCondensedLine(const MailRun& run, char* out) {
  std::uint64_t crs = 0;
  char* p = out;
  StoreWord(std::uint16_t{'>' | ' ' << 8}, p);
  p = Put(run.date, p + kCondensedLead, crs);
  *p++ = ' ';
  p = Put(run.time, p, crs);
  *p++ = ' ';
  p = PutHub(run.hub, p, crs);
  *p++ = ' ';
  p = PutCount(run.imported, p);
  *p++ = ' ';
  p = PutCount(run.exported, p);
  // A log line may hold a CR as text, right after an LF; one that no longer
  // follows an LF here would end the condensed line early, so it is written
  // as a space.
  if (crs != 0) BlankLoneCrs(out, p);
  return static_cast<std::size_t>(p - out);
}

void AppendCondensedLine(const MailRun& run, std::string& out) {
  std::size_t start = out.size();
  out.resize(start + CondensedLineLength(run));
  WriteCondensedLine(run, out.data() + start);
}

MailRun ReadCondensedLine(std::string_view line) {
  auto field = [&](const CondensedField& f) { return Columns(line, f.first, f.last); };
  return MailRun{.hub = field(kCondensedHub),
                 .date = field(kCondensedDate),
                 .time = field(kCondensedTime),
                 .imported = NumberValue16(field(kCondensedImported)),
                 .exported = NumberValue16(field(kCondensedExported))};
}

CondensedLogWriter::CondensedLogWriter(WritableFile& file, Use use)
    : file_(file), buffer_(use == Use::kKept ? new char[kBufferSize] : nullptr) {}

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
  if (!buffer_) return;
  Append("; Velmox ");
  Append(version);
  Append(
      " Condensed Sorvik Log File\r\n"
      ";\r\n"
      ";   Date    Time    Hub    Imp   Exp\r\n"
      "; -------- ----- -------- ----- -----\r\n");
}

void CondensedLogWriter::Put(const MailRun& run) {
  std::size_t length = CondensedLineLength(run);
  if (length + 2 > kBufferSize - size_) {
    Flush();
    if (length + 2 > kBufferSize) {  // no log line gives such a run
      std::string line;
      AppendCondensedLine(run, line);
      Append(line);
      Append("\r\n");
      return;
    }
  }
  char* out = buffer_.get() + size_;
  WriteCondensedLine(run, out);
  std::memcpy(out + length, "\r\n", 2);
  size_ += length + 2;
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
  if (size_ == 0) return;
  file_.Write(std::string_view(buffer_.get(), size_));
  flushed_ += size_;
  size_ = 0;
}

void CondensedLogWriter::Close() {
  Flush();
  file_.Close();
}

}  // namespace velmox
