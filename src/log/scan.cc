#include "log/scan.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "text/number_value.h"
#include "text/text.h"

namespace velmox {

namespace {

constexpr std::uint64_t kLongestHeader = 50;

// A field of a header line, up to 8 characters, held as one word, so that two
// are compared at once.  Made from a line whose characters may be read 8
// bytes from the field's start.
class Field8 {
 public:
  static Field8 Of(const char* text, std::size_t size) {
    Field8 field;
    std::memcpy(&field.word_, text, 8);
    std::uint64_t kept = size >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * size)) - 1;
    if constexpr (std::endian::native == std::endian::big) kept = ~(~std::uint64_t{0} >> (8 * std::min<std::size_t>(size, 8)));
    field.word_ &= kept;
    field.size_ = std::min<std::size_t>(size, 8);
    return field;
  }
  bool operator==(const Field8&) const = default;
  std::string_view view() const { return {reinterpret_cast<const char*>(&word_), size_}; }

 private:
  std::uint64_t word_ = 0;
  std::size_t size_ = 0;
};

// A short text held in place: the start time of the open run.
template <std::size_t N>
class SmallText {
 public:
  void Assign(std::string_view text) {
    size_ = std::min(text.size(), N);
    if (size_ > 0) std::memcpy(data_, text.data(), size_);
  }
  std::string_view view() const { return {data_, size_}; }

 private:
  char data_[N];
  std::size_t size_ = 0;
};

// The count of a detail line (columns 65-68, at `field`, of a line of `size`
// characters) when the field is a right-aligned number of one to four digits
// after spaces, as the BBS writes it (a field cut short by the line's end
// counts as if right-aligned in the columns the line has; one the line does
// not reach is 0); -1 for any other field, which NumberValue reads.  Read four
// bytes at once, without a branch on the characters or the line's length:
// what this accepts, NumberValue reads the same.
inline int PlainCount(const char* field, std::size_t size) {
  std::uint64_t in_line = std::min<std::uint64_t>(size < 64 ? 0 : size - 64, 4);
  std::uint32_t raw;
  std::memcpy(&raw, field, 4);
  if constexpr (std::endian::native == std::endian::big) raw = __builtin_bswap32(raw);
  // The characters the line has, moved to the end of the field, spaces before.
  std::uint64_t shift = 8 * (4 - in_line);
  std::uint32_t kept = static_cast<std::uint32_t>((std::uint64_t{raw} << shift) & 0xFFFFFFFFu);
  std::uint32_t spaces_before = static_cast<std::uint32_t>((std::uint64_t{1} << shift) - 1) & 0x20202020u;
  std::uint32_t text = kept | spaces_before;

  std::uint32_t t = text ^ 0x30303030u;  // digits 0-9, a space 0x10
  std::uint32_t low = t & 0x0F0F0F0Fu;
  std::uint32_t space = (t >> 4) & 0x01010101u;  // 1 in each byte that is a space
  std::uint32_t space_mask = space * 0xFF;
  bool plain = (t & 0xE0E0E0E0u) == 0 &&                                   // nothing but 0x30-0x3F and 0x20-0x2F
               ((low + 0x06060606u) & 0x10101010u & ~(space << 4)) == 0 &&  // digits no more than 9
               (low & space_mask) == 0 &&                                   // spaces are spaces
               (space_mask & (space_mask + 1)) == 0;                        // and come first
  // Digits: the first character in the lowest byte.
  std::uint32_t pairs = low * 10 + (low >> 8);  // bytes 0 and 2: the two two-digit halves
  int value = static_cast<int>((pairs & 0xFF) * 100 + ((pairs >> 16) & 0xFF));
  return plain ? value : -1;
}

// Whether a header line (at most 50 characters, which may be read 56 bytes
// from its start) holds the word that starts the export phase, anywhere: its
// "E"s are found eight bytes at a time, and only there are the other eight
// letters compared.
bool HoldsExporting(std::string_view line) {
  if (line.size() < 9) return false;
  constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x7F7F7F7F7F7F7F7Full;
  std::uint64_t rest;
  std::memcpy(&rest, "xporting", 8);
  std::size_t last_start = line.size() - 9;
  for (std::size_t chunk = 0; chunk <= last_start; chunk += 8) {
    std::uint64_t word;
    std::memcpy(&word, line.data() + chunk, 8);
    std::uint64_t x = word ^ (kOnes * 'E');
    std::uint64_t es = ~(((x & kHigh) + kHigh) | x | kHigh);  // the top bit of each byte that is an "E"
    if constexpr (std::endian::native == std::endian::big) es = __builtin_bswap64(es);
    for (; es != 0; es &= es - 1) {
      std::size_t at = chunk + static_cast<std::size_t>(std::countr_zero(es)) / 8;
      if (at > last_start) break;
      std::uint64_t after;
      std::memcpy(&after, line.data() + at + 1, 8);
      if (after == rest) return true;
    }
  }
  return false;
}

}  // namespace

std::int16_t TimeToMinutes(std::string_view time) {
  auto digit = [&](std::size_t i) { return static_cast<unsigned>(time[i] - '0'); };
  if (time.size() == 5 && digit(0) < 10 && digit(1) < 10 && digit(3) < 10 && digit(4) < 10) {
    return static_cast<std::int16_t>(60 * (10 * digit(0) + digit(1)) + 10 * digit(3) + digit(4));
  }
  std::int16_t hours = NumberValue16(Columns(time, 1, 2));
  std::int16_t minutes = NumberValue16(Columns(time, 4, 5));
  return SaturateToInt16(60 * static_cast<std::int64_t>(hours) + minutes);
}

namespace {

// The scan's state: the open run (empty at the start), its two counters and
// the phase that the last header line set.
class LogScanner {
 public:
  LogScanner(std::int16_t max_time, RunSink& sink, Progress& progress)
      : max_time_(max_time), sink_(sink), progress_(progress) {}

  // Kept small, so that it is inlined into the reading loop: most lines are
  // detail lines with a plain count.
  void Line(const TextLine& line) {
    if (++steps_ == kStepsAtOnce) ReportSteps();
    std::string_view text = line.text;
    char first = text.empty() ? '\0' : text[0];
    if (line.length > kLongestHeader && first != ';' && first != '>') {
      int count = PlainCount(text.data() + 64, text.size());
      if (count >= 0) {
        pending_ += count;
        return;
      }
      return OtherCount(text);
    }
    if (first == ';') return;
    if (first == '>') return Condensed(text);
    Header(text, line.start);
  }

  // The end of the text: the open run is recorded as one that may still grow,
  // unless its hub is blank.
  void End() {
    ReportSteps();
    AddPending();
    if (TrimSpaces(hub_.view()).empty()) return;
    sink_.RecordOpenRun(OpenRun());
  }

 private:
  // Progress is told every so many lines rather than for each.
  static constexpr int kStepsAtOnce = 1024;
  void ReportSteps() {
    progress_.Steps(static_cast<std::uint64_t>(steps_));
    steps_ = 0;
  }

  // The plain counts since the last header go to the phase's counter at once:
  // as they are never negative, adding their sum saturates as adding them one
  // by one would.
  void AddPending() {
    std::int16_t& counter = exporting_ ? exported_ : imported_;
    counter = SaturateToInt16(static_cast<std::int64_t>(counter) + pending_);
    pending_ = 0;
  }

  // A count that is not four spaces and digits, read as any number.
  [[gnu::noinline]] void OtherCount(std::string_view text) {
    AddPending();
    std::int16_t& counter = exporting_ ? exported_ : imported_;
    counter = AddRounded(counter, NumberValue(Columns(text, 65, 68)));
  }

  // A finished run; the open run keeps its own counts.
  [[gnu::noinline]] void Condensed(std::string_view text) {
    sink_.RecordRun(MailRun{.hub = Columns(text, 18, 25),
                            .date = Columns(text, 3, 10),
                            .time = Columns(text, 12, 16),
                            .imported = NumberValue16(Columns(text, 27, 31)),
                            .exported = NumberValue16(Columns(text, 33, 37))});
  }

  MailRun OpenRun() const { return MailRun{hub_.view(), date_.view(), time_.view(), imported_, exported_}; }

  // A header line; it is whole, having at most 50 characters.
  [[gnu::noinline]] void Header(std::string_view text, std::uint64_t start) {
    AddPending();
    // The line's kept characters may be read well past its 50: its fields are
    // taken eight bytes at a time.
    Field8 hub = Field8::Of(text.data() + 42, text.size() >= 43 ? text.size() - 42 : 0);
    Field8 date = Field8::Of(text.data(), std::min<std::size_t>(text.size(), 8));
    std::string_view time = Columns(text, 10, 14);
    std::int16_t minutes = TimeToMinutes(time);
    bool continues = hub == hub_ && date == date_ &&
                     SaturateToInt16(static_cast<std::int64_t>(minutes) - start_minutes_) < max_time_;
    if (!continues) {
      sink_.RecordRun(OpenRun());
      sink_.RunOpened(start);
      imported_ = 0;
      exported_ = 0;
      hub_ = hub;
      date_ = date;
      time_.Assign(time);
      start_minutes_ = minutes;
    }
    exporting_ = HoldsExporting(text);
  }

  const std::int16_t max_time_;
  RunSink& sink_;
  Progress& progress_;
  Field8 hub_, date_;
  SmallText<5> time_;
  std::int16_t start_minutes_ = 0;
  std::int16_t imported_ = 0;
  std::int16_t exported_ = 0;
  std::int64_t pending_ = 0;  // plain counts not yet added to the phase's counter
  bool exporting_ = false;
  int steps_ = 0;             // lines not yet told to progress
};

}  // namespace

void ScanLog(TextReader& log, std::int16_t max_time, RunSink& sink, Progress& progress) {
  LogScanner scanner(max_time, sink, progress);
  log.ForEachLine([&scanner](const TextLine& line) { scanner.Line(line); });
  scanner.End();
}

}  // namespace velmox
