// The programs on Windows, run on the shipped example on the real disk: the
// bulletin byte for byte, the run's transcript as on every system but for
// condensing, which needs an oplock that makes the BBS's opens wait (wine
// grants none: the log is left as it is, and the row says why).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/process.h"
#include "support/scratch_directory.h"

namespace velmox::test {
namespace {

namespace fs = std::filesystem;

class WindowsTest : public ScratchDirectoryTest {
 protected:
  void SetUp() override {
    ScratchDirectoryTest::SetUp();
    for (const char* name : {"VELMOX.INI", "sorvik.log"}) fs::copy_file(Example(name), dir_ / name);
  }

  ProcessOutcome Run(const std::string& binary, const std::vector<std::string>& arguments = {}) {
    return Process(binary, dir_, arguments).Wait();
  }
};

// The transcript's rows without the console's breaks at 80 columns.
std::string Unwrapped(const std::string& text) {
  std::string rows;
  std::size_t column = 0;
  for (char c : text) {
    if (c == '\n' && column == 80) {
      column = 0;
      continue;
    }
    rows += c;
    column = c == '\n' ? 0 : column + 1;
  }
  return rows;
}

TEST_F(WindowsTest, TheExampleGivesItsBulletinAndLeavesTheLogWhereNoOplockCanBeHad) {
  ProcessOutcome run = Run(VELMOX_BINARY);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Read("bulletin.pcb"), ReadWholeFile(Example("expected/bulletin.pcb")));
  const std::string expected = ReadWholeFile(Example("expected/transcript.txt"));
  const std::string condensing = "Condensing log file ...";
  const std::size_t row = expected.find(condensing);
  ASSERT_NE(row, std::string::npos);
  EXPECT_EQ(run.out.substr(0, row), expected.substr(0, row)) << run.out;
  const std::string last = Unwrapped(run.out.substr(row));
  if (last == expected.substr(row)) {
    // A file system that granted the oplocks: the log condensed.
    EXPECT_EQ(Read("sorvik.log"), ReadWholeFile(Example("expected/sorvik.log")));
    return;
  }
  EXPECT_EQ(last.rfind(condensing + "\ncannot keep the BBS's order here (", 0), 0U) << last;
  EXPECT_NE(last.find("); log left as it is.\n"), std::string::npos) << last;
  EXPECT_EQ(Read("sorvik.log"), ReadWholeFile(Example("sorvik.log")));
  EXPECT_NE(run.err.find("sorvik.log is left as it is: velmox cannot keep the BBS's order here ("), std::string::npos)
      << run.err;
  EXPECT_EQ(Files(), (std::vector<std::string>{"VELMOX.INI", "bulletin.pcb", "sorvik.log"}))
      << "no temporary, no lock file left";
}

TEST_F(WindowsTest, ViewShowsTheBulletinAndReportTellsTheHistory) {
  ASSERT_EQ(Run(VELMOX_BINARY).status, 0);
  ProcessOutcome view = Run(VELMOX_VIEW_BINARY, {"bulletin.pcb"});
  EXPECT_EQ(view.status, 0) << view.err;
  EXPECT_EQ(view.err, "");
  EXPECT_EQ(view.out, ReadWholeFile(Example("expected/bulletin.txt")));
  ProcessOutcome report = Run(VELMOX_REPORT_BINARY);
  EXPECT_EQ(report.status, 0) << report.err;
  EXPECT_EQ(report.err, "");
  EXPECT_EQ(report.out, ReadWholeFile(Example("expected/report.txt")));
  for (const std::vector<std::string>& options :
       std::vector<std::vector<std::string>>{{"--csv"}, {"--json"}, {"--html"}, {"--by", "month"}}) {
    ProcessOutcome other = Run(VELMOX_REPORT_BINARY, options);
    EXPECT_EQ(other.status, 0) << options[0] << ": " << other.err;
    EXPECT_FALSE(other.out.empty()) << options[0];
  }
}

// velmox-check on the example finds nothing wrong but condensing, which it
// foretells as the run's row gives it; a DOS path is a path here.
TEST_F(WindowsTest, CheckForetellsTheRunAndTakesDosPathsAsPaths) {
  ProcessOutcome check = Run(VELMOX_CHECK_BINARY);
  EXPECT_EQ(check.err.find("error"), std::string::npos) << check.out << check.err;
  EXPECT_EQ((check.out + check.err).find("DOS path"), std::string::npos);
  const std::string ini = Read("VELMOX.INI");
  const std::string full = (dir_ / "sorvik.log").string();
  std::string dos = ini;
  dos.replace(dos.find("LogFile=sorvik.log"), std::string("LogFile=sorvik.log").size(), "LogFile=" + full);
  Write("VELMOX.INI", dos);
  ProcessOutcome run = Run(VELMOX_BINARY);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.err.find("DOS path"), std::string::npos) << run.err;
  EXPECT_EQ(Read("bulletin.pcb"), ReadWholeFile(Example("expected/bulletin.pcb")));
}

// Names fold case: LOGFILE=SORVIK.LOG is the log.
TEST_F(WindowsTest, NamesFoldCase) {
  std::string ini = Read("VELMOX.INI");
  ini.replace(ini.find("LogFile=sorvik.log"), std::string("LogFile=sorvik.log").size(), "LogFile=SORVIK.LOG");
  Write("VELMOX.INI", ini);
  ProcessOutcome run = Run(VELMOX_BINARY);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(Read("bulletin.pcb"), ReadWholeFile(Example("expected/bulletin.pcb")));
}

// What needs a second account, another account's ACL or an oplock the file
// system grants cannot be shown under wine.
TEST(WindowsUntestedTest, AnotherAccountAndOplocks) {
  GTEST_SKIP() << "needs a second account, another account's ACL, or a file system that grants oplocks "
                  "(not under wine)";
}

}  // namespace
}  // namespace velmox::test
