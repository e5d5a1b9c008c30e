// The report's counts and its forms, on small logs: each case's table, CSV,
// JSON and page are compared byte for byte with tests/report/expected/.
#include "report/history.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "log/scan.h"
#include "report/formats.h"
#include "report/page.h"
#include "support/counting_progress.h"
#include "support/log_lines.h"
#include "support/memory_file_system.h"

namespace velmox {
namespace {

using test::Detail;
using test::Header;
using test::Log;

// A condensed line as velmox writes it.
std::string Condensed(const std::string& date, const std::string& time, const std::string& hub, int imported,
                      int exported) {
  char text[64];
  std::snprintf(text, sizeof text, "> %s %s %-8s %5d %5d", date.c_str(), time.c_str(), hub.c_str(), imported, exported);
  return text;
}

// HUB1 and HUB2 with texts, HUB3 with none; HUB4 never runs.
Settings HubSettings() {
  Settings settings;
  settings.Hubs[0] = HubEntry{"HUB1", "First \x84 Hub", "Yellow"};  // an a with diaeresis in code page 437
  settings.Hubs[1] = HubEntry{"hub2", "Second, \"quoted\" <Hub>", "Cyan"};
  settings.Hubs[2] = HubEntry{"HUB3", "", "Cyan"};
  settings.Hubs[3] = HubEntry{"HUB4", "Never Runs", "Cyan"};
  settings.HubCount = 4;
  settings.NumRuns = 1;       // chooses nothing here
  settings.MinMessages = 50;  // nor does this
  return settings;
}

// Everything a report meets, in one log: condensed lines and raw runs mixed,
// a run that goes on past midnight and one over a month's end, a gap, an
// unknown hub, a date that is no date, a blank hub, a hub written in another
// case, and a run still open at the end.
std::string MixedLog() {
  return Log({
      "; Velmox 1.00 Condensed Sorvik Log File",
      Condensed("01-29-96", "22:00", "HUB1", 5, 1),
      Condensed("01-29-96", "23:10", "HUB2", 2, 0),
      Header("01-31-96", "23:50", "HUB1"),
      Detail("3"),
      Header("01-31-96", "23:59", "HUB1", true),
      Detail("2"),
      // Still the run of 23:50: the BBS writes no new header after midnight.
      Detail("4"),
      Header("02-01-96", "00:10", "HUB2"),
      Detail("4"),
      Condensed("02-01-96", "01:00", "HUB3", 1, 1),
      "; Nightly maintenance",
      Header("02-03-96", "08:00", "hub1"),
      Detail("1"),
      Header("13-45-96", "10:00", "FOREIGN"),
      Detail("7"),
      Header("02-03-96", "09:00", ""),
      Detail("9"),
      Header("02-03-96", "09:10", "FOREIGN"),
      Detail("9999"),
      Header("02-03-96", "09:30", "HUB2"),
      Detail("6"),
  });
}

std::string QuietLog() {
  return Log({
      Condensed("12-30-95", "10:00", "HUB1", 1, 0),
      // 8 days before the newest run: quiet; HUB3's 7 days are not.
      Condensed("01-02-96", "10:00", "HUB1", 1, 0),
      Condensed("01-08-96", "10:00", "HUB2", 1, 0),
      Condensed("01-03-96", "10:00", "HUB3", 1, 0),
      Condensed("01-10-96", "10:00", "HUB2", 2, 1),
      Condensed("01-10-96", "11:00", "HUB4", 0, 0),
  });
}

struct Case {
  const char* name;  // the expected files' name
  std::string log;
  ReportFilter filter;
};

ReportFilter Filter(PeriodKind by, std::optional<std::int32_t> since = {}, std::optional<std::int32_t> until = {},
                    std::optional<std::string> hub = {}) {
  ReportFilter filter;
  filter.by = by;
  filter.since = since;
  filter.until = until;
  filter.hub = hub;
  return filter;
}

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"mixed-by-day", MixedLog(), {}},
      {"mixed-by-month", MixedLog(), Filter(PeriodKind::kMonth)},
      {"mixed-one-hub-in-range", MixedLog(),
       Filter(PeriodKind::kDay, DayNumber({1996, 2, 1}), DayNumber({1996, 2, 3}), " HUB2")},
      {"quiet-hubs", QuietLog(), {}},
      {"no-runs", Log({"; nothing yet", Header("01-01-96", "10:00", "")}), {}},
  };
  return cases;
}

History HistoryOf(const Case& c, const Settings& settings) {
  MemoryFileSystem fs;
  fs.WriteFile("log", c.log);
  auto file = fs.OpenForReading("log");
  TextReader reader(*file, LogReading());
  test::CountingProgress progress;
  History history = ReadHistory(reader, settings, c.filter, progress);
  EXPECT_GT(progress.steps, 0) << "one step per line";
  return history;
}

// A hub's periods from its first to its last, the ones without runs as zeros.
std::vector<PeriodCounts> Dense(const HubHistory& hub) {
  std::vector<PeriodCounts> periods;
  hub.ForEachPeriod([&periods](std::int32_t, const PeriodCounts& counts) { periods.push_back(counts); });
  return periods;
}

template <typename Write>
std::string Written(const History& history, Write write) {
  std::string text;
  ReportOutput out([&text](std::string_view piece) { text += piece; });
  write(history, out);
  return text;
}

std::string Expected(const std::string& name) {
  std::ifstream file(std::string(VELMOX_SOURCE_DIR) + "/tests/report/expected/" + name, std::ios::binary);
  EXPECT_TRUE(file) << "no file tests/report/expected/" << name;
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(ReportFormatsTest, EachCaseInEachForm) {
  Settings settings = HubSettings();
  for (const Case& c : Cases()) {
    History history = HistoryOf(c, settings);
    std::string name = c.name;
    EXPECT_EQ(Written(history, WriteReportTable), Expected(name + ".txt")) << name;
    EXPECT_EQ(Written(history, WriteReportCsv), Expected(name + ".csv")) << name;
    EXPECT_EQ(Written(history, WriteReportJson), Expected(name + ".json")) << name;
    EXPECT_EQ(Written(history, WriteReportPage), Expected(name + ".html")) << name;
  }
}

// The counts themselves, apart from any form: every run with a hub counted
// once, whatever NumRuns and MinMessages say.
TEST(HistoryTest, EveryRunWithAHubCountsOnce) {
  History history = HistoryOf(Cases()[0], HubSettings());
  ASSERT_EQ(history.hubs.size(), 5u);  // the four of the INI file, then FOREIGN
  const HubHistory& hub1 = history.hubs[0];
  EXPECT_EQ(hub1.total.runs, 3u);
  // The detail lines after the "Exporting" header count as exported.
  EXPECT_EQ(hub1.total.imported, 5 + 3 + 1);
  EXPECT_EQ(hub1.total.exported, 1 + 2 + 4);
  // 01-29 to 02-03: six days, the ones without runs as zeros.
  std::vector<PeriodCounts> days = Dense(hub1);
  ASSERT_EQ(days.size(), 6u);
  EXPECT_EQ(days[2].runs, 1u);
  EXPECT_EQ(days[2].exported, 6) << "the run of 23:50 stays on 01-31 past midnight";
  EXPECT_EQ(days[1].runs, 0u);
  EXPECT_EQ(hub1.periods.size(), 3u) << "only the days with runs are kept";
  const HubHistory& foreign = history.hubs[4];
  EXPECT_FALSE(foreign.configured);
  EXPECT_EQ(foreign.token, "FOREIGN");
  EXPECT_EQ(foreign.undated.runs, 1u);
  EXPECT_EQ(foreign.first_undated, "13-45-96 10:00");
  EXPECT_EQ(foreign.total.imported, 7 + 9999);
  EXPECT_EQ(history.hubs[1].total.runs, 3u) << "HUB2 with the open run at the end";
  EXPECT_EQ(history.hubs[3].total.runs, 0u);
  EXPECT_EQ(history.total.runs, 3u + 3u + 1u + 2u) << "the blank hub's run is not counted";
  EXPECT_EQ(history.undated.runs, 1u);
}

// A range counts both of its days in and leaves out the runs without a real
// date, which cannot be placed in it; --hub matches as FindHub does.
TEST(HistoryTest, ARangeAndAHub) {
  struct Expect {
    ReportFilter filter;
    std::uint64_t runs, undated;
  } cases[] = {
      {Filter(PeriodKind::kDay), 9, 1},
      {Filter(PeriodKind::kDay, DayNumber({1996, 2, 1})), 5, 0},
      {Filter(PeriodKind::kDay, {}, DayNumber({1996, 1, 31})), 3, 0},
      {Filter(PeriodKind::kDay, DayNumber({1996, 1, 31}), DayNumber({1996, 1, 31})), 1, 0},
      {Filter(PeriodKind::kMonth, {}, {}, "foreign"), 2, 1},
      {Filter(PeriodKind::kDay, {}, {}, "HUB1 "), 3, 0},
      {Filter(PeriodKind::kDay, {}, {}, "NOSUCH"), 0, 0},
  };
  for (const Expect& c : cases) {
    History history = HistoryOf(Case{"", MixedLog(), c.filter}, HubSettings());
    EXPECT_EQ(history.total.runs, c.runs) << (c.filter.hub ? *c.filter.hub : "");
    EXPECT_EQ(history.undated.runs, c.undated);
  }
}

// Totals are 64-bit: many runs of the largest count do not wrap.
TEST(HistoryTest, TotalsDoNotWrap) {
  std::string log;
  for (int i = 0; i < 70000; ++i) log += Condensed("03-01-96", "10:00", "HUB1", 32767, 32767) + "\r\n";
  History history = HistoryOf(Case{"", log, {}}, HubSettings());
  EXPECT_EQ(history.total.runs, 70000u);
  EXPECT_EQ(history.total.imported, std::int64_t{70000} * 32767);
  EXPECT_EQ(Dense(history.hubs[0])[0].imported, std::int64_t{70000} * 32767);
}

// A run before the hub's last period (an older condensed line after newer
// runs) takes its place among the periods, at the front or between; a later
// run of such a period adds to it.
TEST(HistoryTest, AnEarlierPeriodAfterALaterOne) {
  std::string log = Log({Condensed("03-05-96", "10:00", "HUB1", 1, 0), Condensed("03-02-96", "10:00", "HUB1", 2, 0),
                         Condensed("03-07-96", "10:00", "HUB1", 8, 0), Condensed("03-03-96", "10:00", "HUB1", 4, 0),
                         Condensed("03-02-96", "11:00", "HUB1", 16, 0)});
  History history = HistoryOf(Case{"", log, {}}, HubSettings());
  const HubHistory& hub = history.hubs[0];
  EXPECT_EQ(PeriodName(hub.first_period(), PeriodKind::kDay), "1996-03-02");
  std::vector<PeriodCounts> days = Dense(hub);
  ASSERT_EQ(days.size(), 6u);
  EXPECT_EQ(days[0].imported, 2 + 16);
  EXPECT_EQ(days[0].last.Time(), "11:00");
  EXPECT_EQ(days[1].imported, 4);
  EXPECT_EQ(days[2].imported, 0);
  EXPECT_EQ(days[3].imported, 1);
  EXPECT_EQ(days[4].imported, 0);
  EXPECT_EQ(days[5].imported, 8);
  EXPECT_EQ(LastRunText(hub, StampForm::kLog), "03-07-96 10:00");
  EXPECT_EQ(LastRunText(hub, StampForm::kIso), "1996-03-07 10:00");
  ASSERT_EQ(history.all_periods.size(), 4u);
  EXPECT_EQ(history.all_periods[0].second.imported, 18);
}

// The newest run is the newest by date and time, wherever the log has it; a
// time that is no HH:MM counts as its day's start.
TEST(HistoryTest, TheNewestRunByDateAndTime) {
  std::string log = Log({Condensed("03-02-96", "23:00", "HUB1", 1, 0), Condensed("03-02-96", "08:00", "HUB1", 1, 0),
                         Condensed("03-01-96", "23:59", "HUB1", 1, 0), Condensed("03-02-96", "xx:xx", "HUB1", 1, 0)});
  History history = HistoryOf(Case{"", log, {}}, HubSettings());
  EXPECT_EQ(LastRunText(history.hubs[0], StampForm::kLog), "03-02-96 23:00");
}

// A time that is not HH:MM is shown as the log writes it, first and last.
TEST(HistoryTest, OddTimesAsTheLogWritesThem) {
  std::string log = Log({Header("03-01-96", "9:5x ", "HUB1"), Header("03-01-96", "23:10", "HUB1"),
                         Header("03-02-96", "07:00", "HUB1"), Header("03-02-96", "24:99", "HUB1")});
  History history = HistoryOf(Case{"", log, {}}, HubSettings());
  const HubHistory& hub = history.hubs[0];
  std::vector<PeriodCounts> days = Dense(hub);
  ASSERT_EQ(days.size(), 2u);
  PeriodCounts first = days[0], second = days[1];
  EXPECT_EQ(first.runs, 2u);
  EXPECT_EQ(first.first.Time(), "9:5x");
  EXPECT_EQ(first.last.Time(), "23:10");
  EXPECT_EQ(second.first.Time(), "07:00");
  EXPECT_EQ(second.last.Time(), "24:99");
  // 24:99 is no time: the newest run is the one of 07:00.
  EXPECT_EQ(LastRunText(hub, StampForm::kLog), "03-02-96 07:00");
}

// A field as RFC 4180 reads it back: the CSV's rows of a log whose time texts
// hold a quote, a comma and an equals sign keep the header's 8 fields.
std::vector<std::vector<std::string>> CsvRows(const std::string& csv) {
  std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
  bool quoted = false;
  for (std::size_t i = 0; i < csv.size(); ++i) {
    char c = csv[i];
    if (quoted) {
      if (c == '"' && i + 1 < csv.size() && csv[i + 1] == '"') {
        rows.back().back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        rows.back().back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      rows.back().emplace_back();
    } else if (c == '\r' && i + 1 < csv.size() && csv[i + 1] == '\n') {
      ++i;
      if (i + 1 < csv.size()) rows.emplace_back(1);
    } else {
      rows.back().back() += c;
    }
  }
  return rows;
}

TEST(ReportFormatsTest, CsvFieldsWithQuotesAndCommasStayOneField) {
  std::string log = Log({Header("03-01-96", "0\",=1", "HUB1"), Header("13-01-96", "a,\"b", "HUB1")});
  History history = HistoryOf(Case{"", log, {}}, HubSettings());
  std::vector<std::vector<std::string>> rows = CsvRows(Written(history, WriteReportCsv));
  ASSERT_EQ(rows.size(), 3u);
  for (const std::vector<std::string>& row : rows) EXPECT_EQ(row.size(), 8u) << row[0];
  EXPECT_EQ(rows[1][6], "1996-03-01 0\",=1");
  EXPECT_EQ(rows[2][2], "undated");
  EXPECT_EQ(rows[2][6], "13-01-96 a,\"b");
}

// Control bytes of the log's texts never reach a terminal or a page as
// commands: they come out as their glyphs.
TEST(HistoryTest, ControlBytesComeOutAsGlyphs) {
  std::string log = Log({Header("03-01-96", "10:00", "EV\x1b[2J")});
  History history = HistoryOf(Case{"", log, {}}, HubSettings());
  std::string table = Written(history, WriteReportTable);
  EXPECT_EQ(table.find('\x1b'), std::string::npos);
  EXPECT_NE(table.find("EV\xE2\x86\x90[2J (not in the INI file)"), std::string::npos) << table;
  EXPECT_EQ(Written(history, WriteReportJson).find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace velmox
