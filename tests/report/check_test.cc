// velmox-report --check as a monitoring system reads it: the status line and
// its performance data parsed by the plugins' grammar
// ('label'=value[UOM];[warn];[crit];[min];[max], the ranges [@]start:end),
// over a table of ages and thresholds; and the metrics' text.
#include "report/check.h"

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "log/scan.h"
#include "report/prometheus.h"
#include "support/log_lines.h"
#include "support/memory_file_system.h"

namespace velmox {
namespace {

// Local time as UTC, for the tests: a day is 86400 s.
std::int64_t UtcOf(const RunDate& date, int minutes) { return std::int64_t{DayNumber(date)} * 86400 + minutes * 60; }

std::int64_t At(int year, int month, int day, int hour, int minute) {
  return UtcOf(RunDate{year, month, day}, hour * 60 + minute);
}

History HistoryOf(const std::string& log, const Settings& settings) {
  MemoryFileSystem fs;
  fs.WriteFile("log", log);
  auto file = fs.OpenForReading("log");
  TextReader reader(*file, LogReading());
  NoProgress progress;
  ReportFilter filter;
  filter.periods = false;
  return ReadHistory(reader, settings, filter, progress);
}

Settings Hubs(std::vector<std::string> tokens) {
  Settings settings;
  for (std::size_t i = 0; i < tokens.size(); ++i) settings.Hubs[i].HubToken = tokens[i];
  settings.HubCount = static_cast<std::int16_t>(tokens.size());
  return settings;
}

// One datum of the performance data.
struct Perf {
  std::string label, value, uom, warn, crit, min, max;
};

// The plugins' grammar: "SERVICE STATUS - text|perfdata", one line; each
// datum 'label'=value[UOM];[warn];[crit];[min];[max], separated by spaces.
struct Parsed {
  std::string status, text;
  std::vector<Perf> perf;
};

std::optional<Parsed> Parse(const std::string& line) {
  if (line.empty() || line.back() != '\n' || line.find('\n') != line.size() - 1) return std::nullopt;
  static const std::regex kLine(R"(VELMOX (OK|WARNING|CRITICAL|UNKNOWN) - ([^|]*?)(?: \|(.*))?\n)");
  std::smatch match;
  if (!std::regex_match(line, match, kLine)) return std::nullopt;
  Parsed parsed{match[1], match[2], {}};
  std::string rest = match[3];
  // A range: [@][start:][end], start a number or ~.
  const std::string range = R"((?:@?(?:(?:-?[0-9.]+|~):)?(?:-?[0-9.]+)?))";
  static const std::regex kDatum(" '((?:[^']|'')+)'=(-?[0-9.]+|U)([a-zA-Z%]*)(?:;(" + range + ")(?:;(" + range +
                                 R"()(?:;(-?[0-9.]*)(?:;(-?[0-9.]*))?)?)?)?)");
  while (!rest.empty()) {
    std::smatch datum;
    if (!std::regex_search(rest, datum, kDatum, std::regex_constants::match_continuous)) return std::nullopt;
    parsed.perf.push_back({datum[1], datum[2], datum[3], datum[4], datum[5], datum[6], datum[7]});
    rest = datum.suffix();
  }
  return parsed;
}

TEST(ThresholdTest, RangesAndDurations) {
  struct Case {
    const char* text;
    std::optional<std::string> seconds;  // as perfdata writes it; none: refused
    std::vector<std::pair<std::int64_t, bool>> alerts;
  } cases[] = {
      {"3d", "259200", {{0, false}, {259200, false}, {259201, true}, {-1, true}}},
      {"36h", "129600", {{129600, false}, {129601, true}}},
      {"90m", "5400", {{5400, false}, {5401, true}}},
      {"600", "600", {{600, false}, {601, true}}},
      {"10:", "10:", {{9, true}, {10, false}, {1000000, false}}},
      {"~:1h", "~:3600", {{-100, false}, {3600, false}, {3601, true}}},
      {"1h:2h", "3600:7200", {{3599, true}, {3600, false}, {7200, false}, {7201, true}}},
      {"@1h:2h", "@3600:7200", {{3599, false}, {3600, true}, {7200, true}, {7201, false}}},
      {"2h:1h", std::nullopt, {}},
      {"3x", std::nullopt, {}},
      {"", std::nullopt, {}},
      {"@", std::nullopt, {}},
      {"+5", std::nullopt, {}},
      {"99999999999999999999d", std::nullopt, {}},
  };
  for (const Case& c : cases) {
    std::optional<Threshold> threshold = ReadThreshold(c.text);
    ASSERT_EQ(threshold.has_value(), c.seconds.has_value()) << c.text;
    if (!threshold) continue;
    EXPECT_EQ(threshold->Text(), *c.seconds) << c.text;
    for (auto [value, alerts] : c.alerts) EXPECT_EQ(threshold->Alerts(value), alerts) << c.text << " " << value;
  }
}

// The newest runs: NORTHHUB 12-24-26 10:00, DOSNET 12-20-26 08:30 (and an
// older one later in the log), RIVERNET only a run without a real date.
std::string WatchLog() {
  return test::Log({
      test::Header("12-24-26", "10:00", "NORTHHUB"),
      test::Detail("5"),
      test::Header("12-20-26", "08:30", "DOSNET"),
      test::Header("12-18-26", "23:00", "DOSNET"),
      test::Header("13-45-26", "10:00", "RIVERNET"),
  });
}

TEST(CheckTest, StatusAndPerformanceDataOverATableOfAges) {
  struct Case {
    std::vector<std::string> hubs;
    const char* warning;
    const char* critical;
    std::int64_t now;
    CheckStatus status;
    std::string text;  // the status line's text
  } cases[] = {
      {{"NORTHHUB"},
       "2d",
       "4d",
       At(2026, 12, 24, 10, 30),
       CheckStatus::kOk,
       "1 hub ran lately; the quietest, NORTHHUB, for 30m"},
      {{"NORTHHUB"},
       "2d",
       "4d",
       At(2026, 12, 26, 10, 0),
       CheckStatus::kOk,
       "1 hub ran lately; the quietest, NORTHHUB, for 2d 0h"},
      {{"NORTHHUB"}, "2d", "4d", At(2026, 12, 26, 10, 1), CheckStatus::kWarning, "NORTHHUB quiet for 2d 0h"},
      {{"NORTHHUB", "DOSNET"}, "2d", "4d", At(2026, 12, 23, 10, 0), CheckStatus::kWarning, "DOSNET quiet for 3d 1h"},
      {{"NORTHHUB", "DOSNET"},
       "2d",
       "4d",
       At(2026, 12, 28, 10, 0),
       CheckStatus::kCritical,
       "DOSNET quiet for 8d 1h; NORTHHUB quiet for 4d 0h"},
      {{"NORTHHUB", "dosnet"},
       "36h",
       "90m",
       At(2026, 12, 24, 11, 31),
       CheckStatus::kCritical,
       "NORTHHUB quiet for 1h 31m, dosnet quiet for 4d 3h"},
      // A run after now is age 0.
      {{"NORTHHUB"},
       "2d",
       "4d",
       At(2026, 12, 1, 0, 0),
       CheckStatus::kOk,
       "1 hub ran lately; the quietest, NORTHHUB, for 0m"},
      {{"NORTHHUB", "RIVERNET", "QUIET"},
       "2d",
       "4d",
       At(2026, 12, 24, 10, 0),
       CheckStatus::kCritical,
       "RIVERNET has no run with a real date, QUIET has no run"},
      // The range syntax in seconds: WARNING inside 0 to an hour.
      {{"NORTHHUB"}, "@0:3600", "4d", At(2026, 12, 24, 10, 59), CheckStatus::kWarning, "NORTHHUB quiet for 59m"},
      // A token given twice is one hub.
      {{"NORTHHUB", "northhub"},
       "2d",
       "4d",
       At(2026, 12, 24, 10, 0),
       CheckStatus::kOk,
       "1 hub ran lately; the quietest, NORTHHUB, for 0m"},
  };
  for (const Case& c : cases) {
    History history = HistoryOf(WatchLog(), Hubs(c.hubs));
    CheckSettings settings;
    settings.warning = *ReadThreshold(c.warning);
    settings.critical = *ReadThreshold(c.critical);
    settings.now = c.now;
    CheckResult result = CheckHubs(history, settings, UtcOf);
    const std::string what = c.hubs[0] + " " + c.warning + " " + c.critical;
    EXPECT_EQ(result.status, c.status) << what << "\n" << result.line;
    std::optional<Parsed> parsed = Parse(result.line);
    ASSERT_TRUE(parsed) << "not the plugins' grammar: " << result.line;
    const char* words[] = {"OK", "WARNING", "CRITICAL", "UNKNOWN"};
    EXPECT_EQ(parsed->status, words[static_cast<int>(c.status)]) << what;
    EXPECT_EQ(parsed->text, c.text) << what;
    // Each hub its age in seconds (U without a dated run) and its runs.
    std::size_t hubs = c.hubs.size() - (c.hubs.size() > 1 && c.hubs[1] == "northhub" ? 1 : 0);
    ASSERT_EQ(parsed->perf.size(), 2 * hubs) << result.line;
    for (std::size_t i = 0; i < hubs; ++i) {
      const Perf& age = parsed->perf[2 * i];
      const Perf& runs = parsed->perf[2 * i + 1];
      EXPECT_EQ(age.label, c.hubs[i] + " age");
      EXPECT_EQ(age.uom, age.value == "U" ? "" : "s");
      EXPECT_EQ(age.warn, ReadThreshold(c.warning)->Text());
      EXPECT_EQ(age.crit, ReadThreshold(c.critical)->Text());
      EXPECT_EQ(age.min, "0");
      EXPECT_EQ(runs.label, c.hubs[i] + " runs");
      EXPECT_EQ(runs.uom, "c");
    }
  }
}

TEST(CheckTest, AgesInSecondsFromTheNewestRun) {
  History history = HistoryOf(WatchLog(), Hubs({"DOSNET"}));
  CheckSettings settings;
  settings.warning = *ReadThreshold("2d");
  settings.critical = *ReadThreshold("4d");
  settings.now = At(2026, 12, 20, 9, 30);
  std::optional<Parsed> parsed = Parse(CheckHubs(history, settings, UtcOf).line);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->perf[0].value, "3600") << "the newer run, though the log has it first";
  EXPECT_EQ(parsed->perf[1].value, "2");
}

TEST(CheckTest, UnknownWithoutAnyHubAndLabelsOfOddBytes) {
  History none = HistoryOf(test::Log({"; nothing yet"}), Hubs({}));
  CheckResult result = CheckHubs(none, CheckSettings{}, UtcOf);
  EXPECT_EQ(result.status, CheckStatus::kUnknown);
  std::optional<Parsed> parsed = Parse(result.line);
  ASSERT_TRUE(parsed) << result.line;
  EXPECT_EQ(parsed->status, "UNKNOWN");
  EXPECT_TRUE(parsed->perf.empty());
  EXPECT_EQ(UnknownLine("a | b\nc"), "VELMOX UNKNOWN - a / b c\n");

  // A label holds printable ASCII but ' and =; the status text the token as
  // UTF-8 (no | in it).
  EXPECT_EQ(PerfLabel("\x99ST'N=T\x01 x"), "_ST_N_T_ x");
  History odd = HistoryOf(test::Log({test::Header("12-24-26", "10:00", "\x99S|'=")}), Hubs({}));
  CheckSettings settings;
  settings.warning = *ReadThreshold("2d");
  settings.critical = *ReadThreshold("4d");
  settings.now = At(2026, 12, 24, 10, 0);
  CheckResult of_odd = CheckHubs(odd, settings, UtcOf);
  parsed = Parse(of_odd.line);
  ASSERT_TRUE(parsed) << of_odd.line;
  EXPECT_EQ(parsed->text, "1 hub ran lately; the quietest, \xC3\x96S/'=, for 0m");
  EXPECT_EQ(parsed->perf[0].label, "_S|__ age");
}

TEST(PrometheusTest, TheMetricsAndTheirLabels) {
  std::string log = test::Log({test::Header("12-24-26", "10:00", "\x99STNET"), test::Detail("5"),
                               test::Header("12-24-26", "10:00", "A\"B\\C"), test::Header("13-45-26", "10:00", "ODD")});
  History history = HistoryOf(log, Hubs({"QUIET"}));
  std::string text;
  ReportOutput out([&text](std::string_view piece) { text += piece; });
  WritePrometheus(history, UtcOf, out);
  const std::string stamp = std::to_string(At(2026, 12, 24, 10, 0));
  EXPECT_EQ(text,
            "# HELP velmox_hub_last_run_timestamp_seconds Start of the hub's newest mail run with a real date in "
            "the log, as Unix time.\n"
            "# TYPE velmox_hub_last_run_timestamp_seconds gauge\n"
            "velmox_hub_last_run_timestamp_seconds{hub=\"\xC3\x96STNET\"} " +
                stamp +
                "\n"
                "velmox_hub_last_run_timestamp_seconds{hub=\"A\\\"B\\\\C\"} " +
                stamp +
                "\n"
                "# HELP velmox_hub_runs_total Mail runs of the hub in the log.\n"
                "# TYPE velmox_hub_runs_total counter\n"
                "velmox_hub_runs_total{hub=\"QUIET\"} 0\n"
                "velmox_hub_runs_total{hub=\"\xC3\x96STNET\"} 1\n"
                "velmox_hub_runs_total{hub=\"A\\\"B\\\\C\"} 1\n"
                "velmox_hub_runs_total{hub=\"ODD\"} 1\n"
                "# HELP velmox_hub_messages_imported_total Messages imported in the hub's mail runs in the log.\n"
                "# TYPE velmox_hub_messages_imported_total counter\n"
                "velmox_hub_messages_imported_total{hub=\"QUIET\"} 0\n"
                "velmox_hub_messages_imported_total{hub=\"\xC3\x96STNET\"} 5\n"
                "velmox_hub_messages_imported_total{hub=\"A\\\"B\\\\C\"} 0\n"
                "velmox_hub_messages_imported_total{hub=\"ODD\"} 0\n"
                "# HELP velmox_hub_messages_exported_total Messages exported in the hub's mail runs in the log.\n"
                "# TYPE velmox_hub_messages_exported_total counter\n"
                "velmox_hub_messages_exported_total{hub=\"QUIET\"} 0\n"
                "velmox_hub_messages_exported_total{hub=\"\xC3\x96STNET\"} 0\n"
                "velmox_hub_messages_exported_total{hub=\"A\\\"B\\\\C\"} 0\n"
                "velmox_hub_messages_exported_total{hub=\"ODD\"} 0\n");
}

TEST(CheckTest, LocalStamps) {
  std::optional<LocalStamp> stamp = ReadLocalStamp("2026-12-24 18:30");
  ASSERT_TRUE(stamp);
  EXPECT_EQ(stamp->date, (RunDate{2026, 12, 24}));
  EXPECT_EQ(stamp->minutes, 18 * 60 + 30);
  for (const char* bad : {"2026-02-30 10:00", "2026-12-24 24:00", "2026-12-24T18:30", "12-24-26 18:30", ""}) {
    EXPECT_FALSE(ReadLocalStamp(bad)) << bad;
  }
  EXPECT_EQ(DurationText(59), "0m");
  EXPECT_EQ(DurationText(3 * 3600 + 12 * 60), "3h 12m");
  EXPECT_EQ(DurationText(5 * 86400 + 3 * 3600 + 59), "5d 3h");
}

}  // namespace
}  // namespace velmox
