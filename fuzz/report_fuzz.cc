// The report on any log bytes: its counts add up to the scan's runs, by day
// and by month alike, and every form it writes is valid UTF-8 without a
// control byte but its line ends.
#include <cstdint>
#include <string>
#include <string_view>

#include "config/settings.h"
#include "fuzz_support.h"
#include "log/scan.h"
#include "report/check.h"
#include "report/formats.h"
#include "report/history.h"
#include "report/page.h"
#include "report/prometheus.h"
#include "support/log_runs.h"
#include "support/memory_file_system.h"

using velmox::fuzz::Check;

namespace {

velmox::History HistoryOf(const std::string& log, const velmox::Settings& settings, velmox::PeriodKind by,
                          bool periods = true) {
  velmox::MemoryFileSystem fs;
  fs.WriteFile("log", log);
  auto file = fs.OpenForReading("log");
  velmox::TextReader reader(*file, velmox::LogReading());
  velmox::NoProgress progress;
  velmox::ReportFilter filter;
  filter.by = by;
  filter.periods = periods;
  return velmox::ReadHistory(reader, settings, filter, progress);
}

// Well-formed UTF-8 (no overlong form, no surrogate, nothing past U+10FFFF)
// whose only control characters are CR and LF.
bool PlainUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      if ((lead < 0x20 && lead != '\n' && lead != '\r') || lead == 0x7F) return false;
      ++i;
      continue;
    }
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (lead < 0xC2 || lead > 0xF4 || i + length > text.size()) return false;
    std::uint32_t code = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = code << 6 | (next & 0x3F);
    }
    if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
        (code >= 0xD800 && code <= 0xDFFF) || (code >= 0x80 && code <= 0x9F)) {
      return false;
    }
    i += length;
  }
  return true;
}

template <typename Write>
std::string Written(const velmox::History& history, Write write) {
  std::string text;
  velmox::ReportOutput out([&text](std::string_view piece) { text += piece; });
  write(history, out);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string log(reinterpret_cast<const char*>(data), size);
  velmox::Settings settings;
  settings.HubCount = 2;
  settings.Hubs[0].HubToken = "HUB1";
  settings.Hubs[0].HubText = "First \x01\x9B Hub";
  settings.Hubs[1].HubToken = "hub2";

  // What the scan itself hands over: every run with a hub that is not blank.
  std::uint64_t runs = velmox::test::RunsFound(log, settings.MaxTime).size();
  velmox::History by_day = HistoryOf(log, settings, velmox::PeriodKind::kDay);
  velmox::History by_month = HistoryOf(log, settings, velmox::PeriodKind::kMonth);
  Check(by_day.total.runs == runs, "the report counts every run with a hub once");
  for (const velmox::History* history : {&by_day, &by_month}) {
    Check(history->total.runs == by_day.total.runs && history->total.imported == by_day.total.imported &&
              history->total.exported == by_day.total.exported && history->undated.runs == by_day.undated.runs,
          "days and months hold the same runs");
    std::uint64_t rows = 0;
    for (const velmox::HubHistory& hub : history->hubs) {
      velmox::RunTotals summed = hub.undated;
      std::uint64_t periods = 0;
      hub.ForEachPeriod([&](std::int32_t, const velmox::PeriodCounts& counts) {
        Check((counts.runs == 0) == counts.first.empty() && (counts.runs == 0) == counts.last.empty(),
              "a period with runs has a first and a last one");
        summed.runs += counts.runs;
        summed.imported += counts.imported;
        summed.exported += counts.exported;
        ++periods;
      });
      for (std::size_t i = 0; i < hub.periods.size(); ++i) {
        Check(hub.Counts(hub.periods[i]).runs > 0, "a period kept holds runs");
        Check(i == 0 || hub.periods[i - 1].period < hub.periods[i].period, "the periods kept are in order");
      }
      Check(summed.runs == hub.total.runs && summed.imported == hub.total.imported &&
                summed.exported == hub.total.exported,
            "a hub's periods and undated runs add up to its totals");
      rows += periods + (hub.undated.runs > 0 ? 1 : 0);
    }
    std::string csv = Written(*history, velmox::WriteReportCsv);
    std::uint64_t lines = 0;
    for (std::size_t at = csv.find("\r\n"); at != std::string::npos; at = csv.find("\r\n", at + 2)) ++lines;
    Check(lines == rows + 1, "the CSV has a header and a row per hub and period");
    Check(PlainUtf8(csv), "the CSV is UTF-8 without control bytes");
    Check(PlainUtf8(Written(*history, velmox::WriteReportTable)), "the table is UTF-8 without control bytes");
    Check(PlainUtf8(Written(*history, velmox::WriteReportJson)), "the JSON is UTF-8 without control bytes");
    Check(PlainUtf8(Written(*history, velmox::WriteReportPage)), "the page is UTF-8 without control bytes");
  }

  // --check and --prometheus read the same runs without their periods: each
  // hub's totals and newest run are the report's.
  velmox::History watched = HistoryOf(log, settings, velmox::PeriodKind::kDay, false);
  Check(watched.hubs.size() == by_day.hubs.size(), "the watch finds the report's hubs");
  for (std::size_t i = 0; i < watched.hubs.size() && i < by_day.hubs.size(); ++i) {
    const velmox::HubHistory& a = watched.hubs[i];
    const velmox::HubHistory& b = by_day.hubs[i];
    Check(a.token == b.token && a.total.runs == b.total.runs && a.total.imported == b.total.imported &&
              a.total.exported == b.total.exported,
          "the watch counts each hub as the report does");
    Check(a.periods.empty(), "the watch keeps no periods");
    Check(a.last_day == b.last_day && a.last_minutes == b.last_minutes, "the newest run is the report's");
    Check(!b.has_periods() || (b.last_day && *b.last_day == b.last_period()), "the newest run is of the last day");
  }
  auto utc = [](const velmox::RunDate& date, int minutes) {
    return std::int64_t{velmox::DayNumber(date)} * 86400 + minutes * 60;
  };
  velmox::CheckSettings check;
  check.warning = *velmox::ReadThreshold("2d");
  check.critical = *velmox::ReadThreshold("4d");
  check.now = utc({2000, 1, 1}, 0);
  velmox::CheckResult result = velmox::CheckHubs(watched, check, utc);
  const std::string& line = result.line;
  Check(line.starts_with("VELMOX ") && line.find('\n') == line.size() - 1, "the check writes one status line");
  Check(PlainUtf8(line), "the status line is UTF-8 without control bytes");
  std::size_t bar = line.find(" |");
  Check(bar != std::string::npos && line.find('|') == bar + 1, "one | starts the performance data");
  std::vector<const velmox::HubHistory*> hubs = velmox::WatchedHubs(watched, false);
  std::size_t datums = 0;
  for (std::size_t at = line.find(" '", bar); at != std::string::npos; at = line.find(" '", at + 2)) ++datums;
  Check(datums == 2 * hubs.size(), "each watched hub its age and its runs");
  bool critical = false;
  for (const velmox::HubHistory* hub : hubs) critical = critical || !hub->last_day;
  Check(!critical || result.status == velmox::CheckStatus::kCritical, "a hub without a dated run is critical");

  std::string metrics;
  velmox::ReportOutput out([&metrics](std::string_view piece) { metrics += piece; });
  velmox::WritePrometheus(watched, utc, out);
  Check(PlainUtf8(metrics), "the metrics are UTF-8 without control bytes");
  std::uint64_t runs_total = 0;
  for (std::size_t at = 0; at < metrics.size();) {
    std::size_t end = metrics.find('\n', at);
    std::string_view sample(metrics.data() + at, end - at);
    at = end + 1;
    if (sample.starts_with("#")) continue;
    std::size_t space = sample.rfind(' ');
    Check(sample.find("{hub=\"") != std::string_view::npos && sample[space - 1] == '}', "a sample has its hub");
    if (sample.starts_with("velmox_hub_runs_total{")) runs_total += std::stoull(std::string(sample.substr(space + 1)));
  }
  std::uint64_t runs_watched = 0;
  for (const velmox::HubHistory* hub : velmox::WatchedHubs(watched, true)) runs_watched += hub->total.runs;
  Check(runs_total == runs_watched && runs_watched == watched.total.runs, "the metrics count every run once");
  return 0;
}
