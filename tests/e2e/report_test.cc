// velmox-report, the real binary: the example's table as the README shows
// it, every form read back by Python's csv and json modules and summed
// against the scan's own runs, the failures' messages, and a directory that
// no report changes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "log/scan.h"
#include "platform/text_reader.h"
#include "support/e2e.h"
#include "support/log_lines.h"
#include "support/memory_file_system.h"
#include "support/process.h"
#include "support/scratch_directory.h"
#include "text/text.h"

namespace {

namespace fs = std::filesystem;

using velmox::test::Detail;
using velmox::test::Header;
using velmox::test::Log;
using velmox::test::Process;
using velmox::test::ProcessOutcome;
using velmox::test::ReadWholeFile;
using velmox::test::Tree;
using velmox::test::WriteWholeFile;

class ReportTest : public velmox::test::ScratchDirectoryTest {
 protected:
  ProcessOutcome Report(const std::vector<std::string>& arguments = {}) {
    return Process(VELMOX_REPORT_BINARY, dir_, arguments).Wait();
  }
  void CopyExample() {
    for (const char* name : {"VELMOX.INI", "sorvik.log"}) velmox::test::CopyExample(name, dir_ / name);
  }
  static fs::path Source(const std::string& name) { return fs::path(VELMOX_SOURCE_DIR) / name; }
};

// The shipped example gives the table of examples/expected/report.txt, which
// the README shows as it is; and no form changes a file.
TEST_F(ReportTest, TheExampleGivesTheReadmesTable) {
  CopyExample();
  // Taken after the copy and before the first run, so that a difference at the end can come only
  // from the reports.
  std::map<std::string, std::string> before = Tree(dir_);
  ProcessOutcome run = Report();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "") << "no progress row off a terminal";
  std::string expected = ReadWholeFile(Source("examples/expected/report.txt"));
  EXPECT_EQ(run.out, expected);
  std::string readme = ReadWholeFile(Source("README.md"));
  // The text searched for includes the code fence and the command line, so the README must hold
  // the whole table, unbroken, directly under that command.
  EXPECT_NE(readme.find("```\n$ velmox-report\n" + expected + "```\n"), std::string::npos)
      << "the README shows examples/expected/report.txt";
  // These forms are checked only for success and some output; the sums in CSV and JSON are read
  // back in a later test. The last set names the INI file explicitly and gives the hub in lower
  // case. Its failure label is therefore the INI file's name.
  for (const std::vector<std::string>& options : std::vector<std::vector<std::string>>{
           {"--csv"}, {"--json"}, {"--html"}, {"--by", "month"}, {"VELMOX.INI", "--hub", "dosnet"}}) {
    ProcessOutcome other = Report(options);
    EXPECT_EQ(other.status, 0) << options[0] << ": " << other.err;
    EXPECT_FALSE(other.out.empty()) << options[0];
  }
  EXPECT_EQ(Tree(dir_), before);
}

// Each failure: status 1, nothing on standard output, one line on standard
// error that names what failed and why; nothing changed.
TEST_F(ReportTest, FailuresSayWhatAndWhy) {
  struct Case {
    std::vector<std::string> arguments;
    std::string error;
  };
  WriteWholeFile(dir_ / "VELMOX.INI", "[Config]\r\nLogFile=sorvik.log\r\n");
  WriteWholeFile(dir_ / "dir.ini", "[Config]\r\nLogFile=sub\r\n");
  WriteWholeFile(dir_ / "nolog.ini", "[Config]\r\nOutputFile=bulletin.pcb\r\n");
  WriteWholeFile(dir_ / "shared.ini", "[Config]\r\nLogFile=sorvik.log\r\n");
  ::chmod((dir_ / "shared.ini").c_str(), 0664);
  fs::create_directory(dir_ / "sub");
  const std::string here = " (looked for in " + dir_.string() + ")";
  const Case cases[] = {
      {{}, "cannot read the log sorvik.log: it does not exist" + here},
      {{"missing.ini"}, "cannot read the INI file missing.ini: it does not exist" + here},
      {{"dir.ini"}, "cannot read the log sub: it is a directory"},
      {{"nolog.ini"}, "nolog.ini: no LogFile: velmox stops; "},
      // Root trusts only an INI file no other account can change, and names
      // the account to run as; any other account reads what it may read.
      {{"shared.ini"}, ::geteuid() == 0 ? "cannot use SHARED.INI: group " : "cannot read the log sorvik.log"},
      {{"--since", "02-30-26"}, "--since 02-30-26: not a date; write it as the log does, MM-DD-YY (12-24-26)"},
      {{"--until=1-2-26"}, "--until 1-2-26: not a date"},
      {{"--since", "12-24-26", "--until", "12-23-26"}, "--since comes after --until"},
      {{"--by", "week"}, "--by takes day or month, not \"week\""},
      {{"--csv", "--json"}, "--csv, --json, --html, --check and --prometheus: choose one"},
      {{"--json", "--prometheus", "x.prom"}, "--csv, --json, --html, --check and --prometheus: choose one"},
      {{"-w", "3d"}, "-w, -c, -t and --now go with --check"},
      {{"--prometheus", "x.prom", "--since", "12-24-26"}, "--check and --prometheus read every run"},
      {{"--hub"}, "--hub needs a value"},
      {{"--color"}, "unknown option --color"},
      // A name's control bytes (ESC, a C1 CSI) never reach the terminal or the mail.
      {{"no\x1b[2J\xC2\x9B.ini"}, "cannot read the INI file no\\x1B[2J\\xC2\\x9B.ini: it does not exist"},
  };
  std::map<std::string, std::string> before = Tree(dir_);
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& argument : c.arguments) shown += argument + " ";
    ProcessOutcome run = Report(c.arguments);
    EXPECT_EQ(run.status, 1) << shown;
    EXPECT_EQ(run.out, "") << shown;
    EXPECT_EQ(run.err.rfind("velmox-report: " + c.error, 0), 0u) << shown << "\n" << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << shown << "\n" << run.err;
  }
  EXPECT_EQ(Tree(dir_), before);
}

// A --hub that finds no run is no quiet hub but a token to mend: status 1,
// and the hubs the log has (the ten with the most runs, then how many more),
// the UTF-8 spelling of a code page 437 token named, or, with a range, when
// that hub's runs are.
TEST_F(ReportTest, AHubWithoutRunsNamesTheLogsHubs) {
  std::vector<std::string> lines;
  for (int hub = 1; hub <= 12; ++hub) {
    for (int run = 0; run < hub; ++run)
      lines.push_back(Header("12-2" + std::to_string(run % 10) + "-26", "10:00", "HUB" + std::to_string(hub)));
  }
  lines.push_back(Header("12-24-26", "10:00", "\x99STNET"));
  WriteWholeFile(dir_ / "VELMOX.INI", "[Config]\r\nLogFile=sorvik.log\r\nHub1Token=NEVER\r\n");
  WriteWholeFile(dir_ / "sorvik.log", Log(lines));
  struct Case {
    std::vector<std::string> arguments;
    std::string error;
  } cases[] = {
      {{"--hub", "NOSUCH"},
       "no run in the log has the hub 'NOSUCH'; the log's hubs: HUB12 (12 runs), HUB11 (11 runs), HUB10 (10 runs), "
       "HUB9 (9 runs), HUB8 (8 runs), HUB7 (7 runs), HUB6 (6 runs), HUB5 (5 runs), HUB4 (4 runs), HUB3 (3 runs) and "
       "3 more"},
      {{"--hub", "never", "--csv"}, "no run in the log has the hub 'never'; the log's hubs: HUB12 (12 runs)"},
      {{"--hub", "\xC3\x96STNET"},
       "no run in the log has the hub '\xC3\x96STNET': '\xC3\x96STNET' is written in code page 437 in the log, as "
       "the BBS writes it; this is its UTF-8 spelling (iconv -f UTF-8 -t CP437 converts it)"},
      {{"--hub", "HUB2", "--since", "12-22-26"},
       "no run of the hub 'HUB2' lies since 12-22-26; its runs are from 12-20-26 to 12-21-26"},
      {{"--hub", "HUB3", "--since", "11-01-26", "--until", "11-30-26"},
       "no run of the hub 'HUB3' lies from 11-01-26 to 11-30-26; its runs are from 12-20-26 to 12-22-26"},
  };
  for (const Case& c : cases) {
    ProcessOutcome run = Report(c.arguments);
    EXPECT_EQ(run.status, 1) << c.arguments[1];
    EXPECT_EQ(run.out, "") << c.arguments[1];
    EXPECT_EQ(run.err.rfind("velmox-report: " + c.error, 0), 0u) << run.err;
  }
  EXPECT_EQ(Report({"--hub", "HUB2"}).status, 0);
}

// The directory is empty at first, so help and version must work without an INI file and must not
// create one. The file named --version is written only after those checks, because its presence
// changes what the same argument means.
TEST_F(ReportTest, HelpAndVersion) {
  ProcessOutcome help = Report({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: velmox-report [INI-FILE] [--csv | --json | --html]", 0), 0u) << help.out;
  EXPECT_EQ(Report({"-h"}).out, help.out);
  EXPECT_EQ(Report({"--version"}).out, "velmox-report (Velmox) 1.00\n");
  EXPECT_TRUE(Files().empty());
  // A file of that name is the INI file, as for velmox.
  WriteWholeFile(dir_ / "--version", "[Config]\r\n");
  ProcessOutcome ini = Report({"--version"});
  EXPECT_EQ(ini.status, 1);
  EXPECT_EQ(ini.err.rfind("velmox-report: --version: no LogFile", 0), 0u) << ini.err;
}

// An empty log holds no runs: the report says so, and the log stays.
TEST_F(ReportTest, AnEmptyLogIsLeftAsItIs) {
  // The hub is named here so that the report has a hub to list under "Last run of each hub"
  // although the log has no run of it.
  WriteWholeFile(dir_ / "VELMOX.INI", "[Config]\r\nLogFile=sorvik.log\r\nHub1Token=NORTHHUB\r\n");
  WriteWholeFile(dir_ / "sorvik.log", "");
  ProcessOutcome run = Report();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "Mail runs per day\n\nAll hubs: 0 runs, 0 imported, 0 exported\n\nLast run of each hub\n"
            "  NORTHHUB  no runs\n");
  EXPECT_TRUE(fs::exists(dir_ / "sorvik.log"));
}

// Many runs of hubs the INI names and of others, over years and month ends,
// condensed and raw, some with dates that are no dates.
std::string GeneratedLog() {
  // The first two names are hubs of the INI file in the test below, the next two are not, and the
  // empty one gives runs that Sums leaves out.
  const char* hubs[] = {"NORTHHUB", "DOSNET", "STRANGER", "OTHERNET", ""};
  std::vector<std::string> lines;
  // A fixed seed, so a failure can be repeated with the same log. The unsigned arithmetic wraps at
  // 32 bits, which the language defines.
  std::uint32_t state = 12345;
  auto next = [&state](std::uint32_t below) {
    state = state * 1103515245u + 12345u;
    // The low bits of such a generator repeat after short periods, so the lowest eight are dropped
    // before the remainder is taken.
    return (state >> 8) % below;
  };
  char text[64];
  for (int i = 0; i < 3000; ++i) {
    // Months have 28 days here, so a day is valid in any month, and a year has 12 * 28 = 336. For
    // i = 0 the date is 01-01-95; for i = 2999, day is 999, which gives month 1 + 35 % 12 = 12,
    // day 1 + 19 = 20 and year 95 + 2 = 97.
    int day = i / 3;  // three runs a day, more or less
    int month = 1 + day / 28 % 12, year = (95 + day / 336) % 100;
    // About one run in fifty gets month 14, which is no date, so the reports' undated sums have
    // something to count.
    bool undated = next(50) == 0;
    std::snprintf(text, sizeof text, "%02d-%02d-%02d", undated ? 14 : month, 1 + day % 28, year);
    std::string date = text, hub = hubs[next(5)];
    std::snprintf(text, sizeof text, "%02u:%02u", next(24), next(60));
    std::string time = text;
    // About a third of the runs are one condensed line with both counts in it, so no header or
    // detail lines follow.
    if (next(3) == 0) {
      std::snprintf(text, sizeof text, "> %s %s %-8s %5u %5u", date.c_str(), time.c_str(), hub.c_str(), next(200),
                    next(50));
      lines.push_back(text);
      continue;
    }
    lines.push_back(Header(date, time, hub));
    // Zero to three detail lines here and zero to two below, so headers without details occur too.
    for (std::uint32_t d = next(4); d > 0; --d) lines.push_back(Detail(std::to_string(next(100))));
    lines.push_back(Header(date, time, hub, true));
    for (std::uint32_t d = next(3); d > 0; --d) lines.push_back(Detail(std::to_string(next(100))));
  }
  return Log(lines);
}

// Sums per hub: "HUB runs imported exported", a line each, sorted.
class Sums : public velmox::RunSink {
 public:
  void RecordRun(const velmox::MailRun& run) override {
    // The generated log has runs with an empty hub name; they stay out of the expected sums.
    if (velmox::IsBlank(run.hub)) return;
    // Trimming brings a name padded to eight columns and a bare one to the same key. A new key
    // starts with three zeros.
    auto& sums = by_hub[std::string(velmox::TrimSpaces(run.hub))];
    sums[0] += 1;
    sums[1] += run.imported;
    sums[2] += run.exported;
  }
  // The map gives its keys in byte order, which for these ASCII names is the order of Python's
  // sorted(), so the two texts can be compared directly.
  std::string Lines() const {
    std::string text;
    for (const auto& [hub, sums] : by_hub) {
      text += hub + " " + std::to_string(sums[0]) + " " + std::to_string(sums[1]) + " " + std::to_string(sums[2]) +
              "\n";
    }
    return text;
  }
  // Runs, imported and exported, in that order, as in the lists kReader builds.
  std::map<std::string, std::array<std::int64_t, 3>> by_hub;
};

// Reads report.csv and report.json with Python's own parsers; prints the
// sums per hub of each, the JSON's totals, and the JSON's periods' sums.
const char kReader[] = R"(import csv, json, sys
def show(title, sums):
    print(title)
    for hub in sorted(sums):
        print(hub, *sums[hub])
sums = {}
with open('report.csv', newline='', encoding='utf-8') as f:
    rows = list(csv.DictReader(f))
for row in rows:
    s = sums.setdefault(row['hub'], [0, 0, 0])
    s[0] += int(row['runs']); s[1] += int(row['imported']); s[2] += int(row['exported'])
show('csv', sums)
with open('report.json', encoding='utf-8') as f:
    report = json.load(f)
show('json', {h['token']: [h['totals']['runs'], h['totals']['imported'], h['totals']['exported']]
              for h in report['hubs'] if h['totals']['runs'] > 0})
periods = {}
for h in report['hubs']:
    for p in h['periods'] + [dict(period='undated', **h['undated'])]:
        s = periods.setdefault(h['token'], [0, 0, 0])
        s[0] += p['runs']; s[1] += p['imported']; s[2] += p['exported']
show('json periods', {k: v for k, v in periods.items() if v[0] > 0})
t = report['totals']
print('totals', t['runs'], t['imported'], t['exported'])
print('all periods', sum(p['runs'] for p in report['periods']) + t['undated_runs'])
)";

// Compares two paths over the same log: the program's output as parsed by Python, and the
// library's own scan collected in Sums.
TEST_F(ReportTest, CsvAndJsonReadBackByPythonSumToTheScansRuns) {
  std::string python = velmox::test::FindProgram({"python3"});
  if (python.empty()) GTEST_SKIP() << "no python3 on PATH: the CSV and JSON are not read back here";
  std::string log = GeneratedLog();
  WriteWholeFile(dir_ / "sorvik.log", log);
  // The comma and quotes in Hub1Text make the CSV quote and the JSON escape. QUIETHUB has no runs
  // in the log; kReader drops such hubs from the JSON sums. The expected sums cover the whole log
  // whatever NumRuns and MinMessages say.
  WriteWholeFile(dir_ / "VELMOX.INI",
                 "[Config]\r\nLogFile=sorvik.log\r\nHub1Token=NORTHHUB\r\nHub1Text=North, \"Star\"\r\n"
                 "Hub2Token=DOSNET\r\nHub3Token=QUIETHUB\r\n[Options]\r\nNumRuns=3\r\nMinMessages=100\r\n");
  for (const char* form : {"csv", "json"}) {
    ProcessOutcome run = Report({std::string("--") + form});
    ASSERT_EQ(run.status, 0) << run.err;
    // These names must stay the ones kReader opens, report.csv and report.json, relative to dir_.
    WriteWholeFile(dir_ / (std::string("report.") + form), run.out);
  }
  WriteWholeFile(dir_ / "read.py", kReader);
  ProcessOutcome read = Process(python, dir_, {"read.py"}).Wait();
  ASSERT_EQ(read.status, 0) << read.err;

  velmox::MemoryFileSystem memory;
  memory.WriteFile("log", log);
  auto file = memory.OpenForReading("log");
  velmox::TextReader reader(*file, velmox::LogReading());
  Sums sums;
  velmox::NoProgress progress;
  velmox::ScanLog(reader, 60, sums, progress);
  std::int64_t runs = 0, imported = 0, exported = 0;
  for (const auto& [hub, s] : sums.by_hub) runs += s[0], imported += s[1], exported += s[2];
  // Guards the comparison below: equal sums over few or no runs would prove little.
  ASSERT_GT(runs, 2000);
  // The same lines are wanted three times: from the CSV, from the JSON's hub totals, and from its
  // periods with the undated runs added. The last row checks that the report's periods and undated
  // runs together miss no run and count none twice.
  EXPECT_EQ(read.out, "csv\n" + sums.Lines() + "json\n" + sums.Lines() + "json periods\n" + sums.Lines() + "totals " +
                          std::to_string(runs) + " " + std::to_string(imported) + " " + std::to_string(exported) +
                          "\nall periods " + std::to_string(runs) + "\n");
}

}  // namespace
