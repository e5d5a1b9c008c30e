#include "log/scan.h"

#include <algorithm>
#include <cstring>

#include "config/number_value.h"
#include "config/text.h"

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

// The count of a detail line.  Counts are nearly always spaces and digits;
// anything else takes the general reading.
std::int16_t AddCount(std::int16_t counter, std::string_view field) {
  int value = 0;
  for (char c : field) {
    if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
    } else if (c != ' ') {
      return AddRounded(counter, NumberValue(field));
    }
  }
  return SaturateToInt16(static_cast<std::int64_t>(counter) + value);
}

}  // namespace

std::int16_t TimeToMinutes(std::string_view time) {
  std::int16_t hours = NumberValue16(Columns(time, 1, 2));
  std::int16_t minutes = NumberValue16(Columns(time, 4, 5));
  return SaturateToInt16(60 * static_cast<std::int64_t>(hours) + minutes);
}

void ScanLog(TextReader& log, std::int16_t max_time, RunSink& sink, Spinner& spinner) {
  // The open run, empty at the start.
  SmallText<8> hub, date;
  SmallText<5> time;
  std::int16_t start_minutes = 0;
  std::int16_t imported = 0;
  std::int16_t exported = 0;
  bool exporting = false;

  TextLine line;
  while (log.Next(line)) {
    spinner.Turn();
    std::string_view text = line.text;
    char first = text.empty() ? '\0' : text[0];
    if (first == ';') continue;
    if (first == '>') {
      // A finished run; the open run keeps its own counts.
      sink.RecordRun(Columns(text, 18, 25), Columns(text, 3, 10), Columns(text, 12, 16),
                     NumberValue16(Columns(text, 33, 37)), NumberValue16(Columns(text, 27, 31)));
      continue;
    }
    if (line.length > kLongestHeader) {
      std::string_view count = Columns(text, 65, 68);
      if (exporting) {
        exported = AddCount(exported, count);
      } else {
        imported = AddCount(imported, count);
      }
      continue;
    }
    // A header line; it is whole, having at most 50 characters.
    std::string_view new_hub = text.size() >= 43 ? text.substr(42) : std::string_view();
    std::string_view new_date = Columns(text, 1, 8);
    std::string_view new_time = Columns(text, 10, 14);
    std::int16_t new_minutes = TimeToMinutes(new_time);
    bool continues = new_hub == hub.view() && new_date == date.view() &&
                     SaturateToInt16(static_cast<std::int64_t>(new_minutes) - start_minutes) < max_time;
    if (!continues) {
      sink.RecordRun(hub.view(), date.view(), time.view(), exported, imported);
      imported = 0;
      exported = 0;
      hub.Assign(new_hub);
      date.Assign(new_date);
      time.Assign(new_time);
      start_minutes = new_minutes;
    }
    exporting = text.find("Exporting") != std::string_view::npos;
  }
  sink.RecordRun(hub.view(), date.view(), time.view(), exported, imported);
}

}  // namespace velmox
