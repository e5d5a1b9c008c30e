#include "log/log_phase.h"

#include <gtest/gtest.h>

#include "log/log_lines.h"
#include "platform/memory_file_system.h"
#include "support/faulty_file_system.h"

namespace velmox {
namespace {

using test::Detail;
using test::FaultyFileSystem;
using test::Header;
using test::Log;
using test::Operation;

const std::string kHeader =
    "; Velmox 1.00 Condensed Sorvik Log File\r\n;\r\n;   Date    Time    Hub    Imp   Exp\r\n"
    "; -------- ----- -------- ----- -----\r\n";

class LogPhaseTest : public ::testing::Test {
 protected:
  LogPhaseTest() {
    settings_.LogFile = "logs/sorvik.log";
    settings_.HubCount = 1;
    settings_.Hubs[0].HubToken = "HUB1";
    disk_.AddDirectory("logs");
  }
  // Scans and condenses the log on `fs`.
  void Condense(FileSystem& fs) {
    RunTable table = SetUpRunTable(settings_.NumRuns);
    ScannedLog scanned = AnalyseLog(fs, settings_, "VELMOX.TMP", "1.00", table, progress_);
    ReplaceLog(fs, settings_.LogFile, "VELMOX.TMP", scanned);
  }
  std::string LogNow() { return *disk_.ReadFile(settings_.LogFile); }

  MemoryFileSystem disk_;
  NoProgress progress_;
  Settings settings_;
};

const std::string kRawLog = Log({Header("12-24-26", "10:00", "HUB1"), Detail("5"),
                                 Header("12-24-26", "10:02", "HUB1", true), Detail("2"),
                                 Header("12-24-26", "13:00", "HUB9"), Detail("1")});
const std::string kCondensed = kHeader +
                               "> 12-24-26 10:00 HUB1         5     2\r\n"
                               "> 12-24-26 13:00 HUB9         1     0\r\n";

TEST_F(LogPhaseTest, CondensingReplacesTheLogAndIsStableWhenRepeated) {
  disk_.WriteFile(settings_.LogFile, kRawLog);
  Condense(disk_);
  EXPECT_EQ(LogNow(), kCondensed);
  EXPECT_FALSE(disk_.ReadFile("VELMOX.TMP"));
  Condense(disk_);
  EXPECT_EQ(LogNow(), kCondensed);
}

TEST_F(LogPhaseTest, TheLogKeepsItsPermissions) {
  disk_.WriteFile(settings_.LogFile, kRawLog);
  disk_.SetMode(settings_.LogFile, 0664);
  Condense(disk_);
  EXPECT_EQ(disk_.Stat(settings_.LogFile)->mode, 0664u);
}

TEST_F(LogPhaseTest, BytesAppendedAfterTheScanFollowTheCondensedLines) {
  const std::string appended = Log({Header("12-25-26", "08:00", "HUB1"), Detail("3")});
  disk_.WriteFile(settings_.LogFile, kRawLog);
  FaultyFileSystem fs(disk_);
  bool scanning_done = false;
  fs.set_hook([&](Operation op, const std::string& path, int) {
    // The first thing the replacement does is to open the log again.
    if (op == Operation::kOpen && path == settings_.LogFile && scanning_done) {
      disk_.WriteFile(path, LogNow() + appended);
      scanning_done = false;
    }
  });
  RunTable table = SetUpRunTable(15);
  ScannedLog scanned = AnalyseLog(fs, settings_, "VELMOX.TMP", "1.00", table, progress_);
  scanning_done = true;
  ReplaceLog(fs, settings_.LogFile, "VELMOX.TMP", scanned);
  EXPECT_EQ(LogNow(), kCondensed + appended);

  Condense(disk_);  // the next run folds them in
  EXPECT_EQ(LogNow(), kCondensed + "> 12-25-26 08:00 HUB1         3     0\r\n");
}

TEST_F(LogPhaseTest, BytesAfterACtrlZGoWithTheOldLog) {
  disk_.WriteFile(settings_.LogFile, kRawLog + "\x1A" + "junk after the end");
  Condense(disk_);
  EXPECT_EQ(LogNow(), kCondensed);
}

TEST_F(LogPhaseTest, OnAnotherFileSystemACopyBesideTheLogTakesItsPlace) {
  disk_.WriteFile(settings_.LogFile, kRawLog);
  FaultyFileSystem fs(disk_);
  fs.set_cross_device([](const std::string& from, const std::string& to) {
    return DirectoryOf(from) != DirectoryOf(to);
  });
  Condense(fs);
  EXPECT_EQ(LogNow(), kCondensed);
  EXPECT_EQ(disk_.FileNames(), std::set<std::string>{settings_.LogFile});
}

TEST_F(LogPhaseTest, AFailedReplacementLeavesTheLogAsItWas) {
  for (Operation failing : {Operation::kFlush, Operation::kRename, Operation::kOpen, Operation::kWrite}) {
    disk_.WriteFile(settings_.LogFile, kRawLog);
    RunTable table = SetUpRunTable(15);
    ScannedLog scanned = AnalyseLog(disk_, settings_, "VELMOX.TMP", "1.00", table, progress_);
    disk_.WriteFile(settings_.LogFile, kRawLog + "tail");  // something to carry over
    FaultyFileSystem fs(disk_);
    bool failed = false;
    fs.set_hook([&](Operation op, const std::string& path, int) {
      if (op == failing && !failed) {
        failed = true;
        throw FileError(test::OperationName(op), path, test::TypicalError(op) == EXDEV ? EACCES
                                                                                             : test::TypicalError(op));
      }
    });
    EXPECT_THROW(ReplaceLog(fs, settings_.LogFile, "VELMOX.TMP", scanned), FileError) << test::OperationName(failing);
    EXPECT_EQ(LogNow(), kRawLog + "tail") << test::OperationName(failing);
  }
}

}  // namespace
}  // namespace velmox
