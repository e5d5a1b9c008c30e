#include "log/scan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "text/number_value.h"
#include "text/text.h"

namespace velmox {

namespace {

constexpr std::uint64_t kLongestHeader = 50;

// A short text held in place: the fields of a header line.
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

// Whether a header line holds the word that starts the export phase.
bool HoldsExporting(std::string_view line) { return line.find("Exporting") != std::string_view::npos; }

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
    std::string_view hub = text.size() >= 43 ? text.substr(42) : std::string_view();
    std::string_view date = Columns(text, 1, 8);
    std::string_view time = Columns(text, 10, 14);
    std::int16_t minutes = TimeToMinutes(time);
    bool continues = hub == hub_.view() && date == date_.view() &&
                     SaturateToInt16(static_cast<std::int64_t>(minutes) - start_minutes_) < max_time_;
    if (!continues) {
      sink_.RecordRun(OpenRun());
      sink_.RunOpened(start);
      imported_ = 0;
      exported_ = 0;
      hub_.Assign(hub);
      date_.Assign(date);
      time_.Assign(time);
      start_minutes_ = minutes;
    }
    exporting_ = HoldsExporting(text);
  }

  const std::int16_t max_time_;
  RunSink& sink_;
  Progress& progress_;
  SmallText<8> hub_, date_;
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
