#include "log/scan.h"

#include <algorithm>
#include <array>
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

// Digit values, and kSpace and kOther for the other characters of a count.
constexpr unsigned kSpace = 0x10, kOther = 0x20;
constexpr auto kCountCharacters = [] {
  std::array<std::uint8_t, 256> table{};
  table.fill(kOther);
  table[' '] = kSpace;
  for (unsigned c = '0'; c <= '9'; ++c) table[c] = static_cast<std::uint8_t>(c - '0');
  return table;
}();

// The count of a detail line.  It is nearly always four spaces and digits,
// read here without a branch on each character.
inline std::int16_t AddCount(std::int16_t counter, std::string_view field) {
  if (field.size() == 4) {
    unsigned value = 0, seen = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      unsigned c = kCountCharacters[static_cast<unsigned char>(field[i])];
      seen |= c;
      value = c < 10 ? value * 10 + c : value;
    }
    if ((seen & kOther) == 0) return SaturateToInt16(static_cast<std::int64_t>(counter) + value);
  }
  return AddRounded(counter, NumberValue(field));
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
  // detail lines.
  void Line(const TextLine& line) {
    progress_.Step();
    std::string_view text = line.text;
    char first = text.empty() ? '\0' : text[0];
    if (first == ';') return;
    if (first == '>') return Condensed(text);
    if (line.length > kLongestHeader) {
      std::int16_t& counter = exporting_ ? exported_ : imported_;
      counter = AddCount(counter, Columns(text, 65, 68));
      return;
    }
    Header(text, line.start);
  }

  // The end of the text: the open run is recorded as one that may still grow,
  // unless its hub is blank.
  void End() {
    if (TrimSpaces(hub_.view()).empty()) return;
    sink_.RecordOpenRun(OpenRun());
  }

 private:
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
  bool exporting_ = false;
};

}  // namespace

void ScanLog(TextReader& log, std::int16_t max_time, RunSink& sink, Progress& progress) {
  LogScanner scanner(max_time, sink, progress);
  log.ForEachLine([&scanner](const TextLine& line) { scanner.Line(line); });
  scanner.End();
}

}  // namespace velmox
