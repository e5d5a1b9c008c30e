#include "log/scan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "log/condensed_log.h"
#include "platform/byte_vectors.h"
#include "text/number_value.h"
#include "text/text.h"
#include "text/words.h"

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
    field.size_ = std::min<std::size_t>(size, 8);
    field.bytes_ = FirstByteLowest(LowBytes(LoadWord<std::uint64_t>(text), field.size_));
    return field;
  }
  // One test, not one per member: which of them differ is never asked.
  bool operator==(const Field8& other) const { return ((bytes_ ^ other.bytes_) | (size_ ^ other.size_)) == 0; }
  std::string_view view() const { return {reinterpret_cast<const char*>(&bytes_), size_}; }
  std::size_t size() const { return size_; }
  // The first character lowest, zeros after the last.
  std::uint64_t word() const { return FirstByteLowest(bytes_); }

 private:
  std::uint64_t bytes_ = 0;  // the characters as they lie in memory, for view()
  std::size_t size_ = 0;
};

// A time that is not four digits around a third character, as NumberValue
// reads its two halves.
[[gnu::noinline]] std::int16_t MinutesInGeneral(std::uint64_t word, std::size_t size) {
  char text[8];
  StoreWord(word, text);
  std::string_view time(text, std::min<std::size_t>(size, 8));  // no more than its first five are read
  std::int16_t hours = NumberValue16(Columns(time, 1, 2));
  std::int16_t minutes = NumberValue16(Columns(time, 4, 5));
  return SaturateToInt16(60 * static_cast<std::int64_t>(hours) + minutes);
}

// Minutes since midnight of a time given as the word of its first eight
// characters and its length: the usual "HH:MM" from the word, its four digits
// checked at once, and anything else in general.  Every time is read here.
std::int16_t MinutesOf(std::uint64_t word, std::size_t size) {
  constexpr std::uint64_t kDigits = 0x000000FFFF00FFFFull;  // the characters but the third
  constexpr std::uint64_t kTop = kDigits & 0x8080808080808080ull, kZeros = kDigits & 0x3030303030303030ull;
  std::uint64_t t = word & kDigits;
  // Below 0x80, at most "9", at least "0", in one test: no sum or
  // difference here reaches into the next character.
  std::uint64_t outside = t | (t + (kDigits & 0x4646464646464646ull)) | ~((t | kTop) - kZeros);
  if (size != 5 || (outside & kTop) != 0) return MinutesInGeneral(word, size);
  std::uint64_t d = t - kZeros;
  std::uint64_t pairs = d * 10 + (d >> 8);  // byte 0: the hours, byte 3: the minutes
  return static_cast<std::int16_t>(60 * (pairs & 0xFF) + (pairs >> 24 & 0xFF));
}

// How the count field of a line of n characters (up to 68) is read: its
// characters the line has are moved to the field's end, spaces before them.
struct FieldCut {
  std::uint32_t shift;  // bits to move the characters by
  std::uint32_t fill;   // the spaces before them
};
constexpr auto kFieldCuts = [] {
  std::array<FieldCut, 69> cuts{};
  for (std::uint32_t n = 0; n < cuts.size(); ++n) {
    std::uint32_t in_line = n < 64 ? 0 : n - 64;
    cuts[n].shift = 8 * (4 - in_line);
    cuts[n].fill = static_cast<std::uint32_t>(std::uint64_t{0x20202020u} >> (32 - cuts[n].shift));
  }
  return cuts;
}();

inline int PlainCount(const char* field, std::uint64_t size) {
  constexpr std::uint64_t kSpaces = 0x20202020u;
  const FieldCut& cut = kFieldCuts[std::min<std::uint64_t>(size, kFieldCuts.size() - 1)];
  std::uint64_t text = ((std::uint64_t{LoadWord<std::uint32_t>(field)} << cut.shift) | cut.fill) & 0xFFFFFFFFu;
  std::uint64_t digits = text & 0x0F0F0F0Fu;          // a space as 0
  std::uint64_t pairs = digits * 10 + (digits >> 8);  // bytes 0 and 2: the two two-digit halves
  std::uint64_t value = (pairs & 0xFF) * 100 + ((pairs >> 16) & 0xFF);
  value = std::min<std::uint64_t>(value, kCountWords.size() - 1);
  // Zero when plain; reckoned without a branch, as short lines (all spaces
  // here) come and go as they please.
  std::uint64_t differs = (kCountWords[value] ^ text) & (std::uint64_t{0} - (text != kSpaces));
  return differs == 0 ? static_cast<int>(value) : -1;
}

// Whether "Exporting" starts at `at` of a line: its first eight characters
// as one word, then the ninth.
inline bool ExportingAt(const char* line, std::size_t at) {
  constexpr std::uint64_t kExportin = WordOf("Exportin");
  return LoadWord<std::uint64_t>(line + at) == kExportin && line[at + 8] == 'g';
}

}  // namespace

bool HoldsExporting(std::string_view line) {
  // Where the BBS writes it, after the date and the time.
  constexpr std::size_t kItsPlace = 15;
  if (line.size() >= kItsPlace + 9 && ExportingAt(line.data(), kItsPlace)) return true;
  // The places from which the word ends within the line.
  std::size_t size = std::min<std::size_t>(line.size(), 56);
  std::uint64_t fits = size < 9 ? 0 : (std::uint64_t{1} << (size - 8)) - 1;
  // The places where it may start, among the first 48: an "E" with an "x"
  // after it and a "g" 8 further on, which in a header line hardly ever meet
  // but in the word itself.
  std::uint64_t places = PlacesOfThree(line.data(), 'E', 'x', 'g');
  // Nearly always none or one.
  for (places &= fits; places != 0; places &= places - 1) {
    if (ExportingAt(line.data(), static_cast<std::size_t>(std::countr_zero(places)))) return true;
  }
  return false;
}

std::int16_t TimeToMinutes(std::string_view time) { return MinutesOf(Word8(time, ' '), time.size()); }

namespace {

// The scan's state between header lines: the open run (empty at the start),
// its two counters and the phase that the last header line set.  The plain
// counts of the detail lines in between are summed by the reading loop
// itself and handed over as `pending`: as they are never negative, adding
// their sum saturates as adding them one by one would.
class LogScanner {
 public:
  LogScanner(std::int16_t max_time, RunSink& sink) : max_time_(max_time), sink_(sink) {}

  // A count that is not four spaces and digits, read as any number.
  [[gnu::noinline]] void OtherCount(std::string_view text, std::int64_t pending) {
    AddPending(pending);
    counts_[phase_] = AddRounded(counts_[phase_], NumberValue(Columns(text, 65, 68)));
  }

  // A finished run; the open run keeps its own counts.
  [[gnu::noinline]] void Condensed(std::string_view text) { sink_.RecordRun(ReadCondensedLine(text)); }

  // A header line; it is whole, having at most 50 characters.
  [[gnu::noinline]] void Header(std::string_view text, std::uint64_t start, std::int64_t pending) {
    AddPending(pending);
    // The line's characters may be read well past its 50: its fields are
    // taken eight bytes at a time.
    std::size_t size = text.size();
    Field8 hub, date, time;
    if (size >= 43) {
      // The usual header, which has all three fields: fewer sizes to weigh.
      date = Field8::Of(text.data(), 8);
      time = Field8::Of(text.data() + 9, 5);
      hub = Field8::Of(text.data() + 42, std::min<std::size_t>(size - 42, 8));
    } else {
      date = Field8::Of(text.data(), size);
      time = Field8::Of(text.data() + 9, size >= 10 ? std::min<std::size_t>(size - 9, 5) : 0);
    }
    std::int16_t minutes = MinutesOf(time.word(), time.size());
    // Computed whole, not tested in turn: which way this goes follows no
    // pattern a processor could learn.
    int continues = int{hub == hub_} & int{date == date_} &
                    int{SaturateToInt16(static_cast<std::int64_t>(minutes) - start_minutes_) < max_time_};
    if (!continues) {
      sink_.RecordRun(OpenRun());
      sink_.RunOpened(start);
      counts_ = {0, 0};
      hub_ = hub;
      date_ = date;
      time_ = time;
      start_minutes_ = minutes;
    }
    phase_ = HoldsExporting(text) ? kExports : kImports;
  }

  // The end of the text: the open run is recorded as one that may still grow,
  // unless its hub is blank.
  void End(std::int64_t pending) {
    AddPending(pending);
    if (!IsBlank(hub_.view())) sink_.RecordOpenRun(OpenRun());
    sink_.ScanEnded();
  }

 private:
  // The counter is picked by index: import and export headers alternate as
  // the log has them, which a branch would guess wrong.
  static constexpr std::size_t kImports = 0, kExports = 1;
  void AddPending(std::int64_t pending) {
    counts_[phase_] = SaturateToInt16(static_cast<std::int64_t>(counts_[phase_]) + pending);
  }

  MailRun OpenRun() const {
    return MailRun{hub_.view(), date_.view(), time_.view(), counts_[kImports], counts_[kExports]};
  }

  const std::int16_t max_time_;
  RunSink& sink_;
  Field8 hub_, date_, time_;
  std::int16_t start_minutes_ = 0;
  std::array<std::int16_t, 2> counts_{};  // imported, exported
  std::size_t phase_ = kImports;
};

// Progress is told every so many lines rather than for each.
constexpr unsigned kStepsAtOnce = 1024;

// Whether a line that starts with a byte can be a detail line: all but the
// comment and the condensed lines.
constexpr auto kDetailStart = [] {
  std::array<bool, 256> table{};
  table.fill(true);
  table[';'] = table['>'] = false;
  return table;
}();

}  // namespace

void ScanLog(TextReader& log, std::int16_t max_time, RunSink& sink, Progress& progress) {
  if (log.readable() < kLogColumnsRead) throw std::invalid_argument("the log's lines must be readable to column 68");
  LogScanner scanner(max_time, sink);
  // Held apart from the scanner, so that they stay in registers: most lines
  // are detail lines with a plain count and touch nothing else.
  std::int64_t pending = 0;            // plain counts since the last header line
  unsigned until_told = kStepsAtOnce;  // lines before progress is told again
  log.ForEachLine([&](const TextLine& line) {
    if (--until_told == 0) {
      progress.Steps(kStepsAtOnce);
      until_told = kStepsAtOnce;
    }
    std::string_view text = line.text;
    // An empty line is a header line, whatever byte lies where its first
    // would be.
    unsigned char first = static_cast<unsigned char>(text.data()[0]) & -static_cast<unsigned char>(line.length != 0);
    if (line.length > kLongestHeader && kDetailStart[first]) {
      // The line's length, not the held text's: the loop then needs no
      // more of the text than where it starts.
      int count = PlainCount(text.data() + 64, line.length);
      if (count >= 0) {
        pending += count;
      } else {
        scanner.OtherCount(text, std::exchange(pending, 0));
      }
    } else if (first == '>') {
      scanner.Condensed(text);
    } else if (first != ';') {
      scanner.Header(text, line.start, std::exchange(pending, 0));
    }
  });
  progress.Steps(kStepsAtOnce - until_told);
  scanner.End(pending);
}

}  // namespace velmox
