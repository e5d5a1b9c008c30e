#include "log/log_phase.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/faulty_file_system.h"
#include "support/log_lines.h"
#include "support/log_runs.h"
#include "support/memory_file_system.h"
#include "support/scratch_directory.h"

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
    settings_.CondenseLog = true;
    settings_.HubCount = 1;
    settings_.Hubs[0].HubToken = "HUB1";
    disk_.AddDirectory("logs");
  }
  // The open log, the condensed log and what the scan found, as a run
  // holds them.
  struct Scanned {
    std::unique_ptr<ReadableFile> log;
    std::unique_ptr<TemporaryFile> condensed;
    ScannedLog found;
  };
  // Scans the log on `fs`.
  Scanned Scan(FileSystem& fs, RunTable& table) {
    log_ = RecordFile(fs, settings_.LogFile, settings_.LogFile);
    Scanned scanned;
    scanned.log = fs.OpenForReading(log_.place);
    scanned.condensed = std::make_unique<TemporaryFile>(fs, RecordFile(fs, "VELMOX.TMP", "VELMOX.TMP", false).place,
                                                        scanned.log->Info());
    scanned.found = AnalyseLog(settings_, *scanned.log, scanned.condensed->file(), "1.00", table, progress_);
    return scanned;
  }
  LogOutcome Replace(FileSystem& fs, Scanned& scanned) {
    return ReplaceLog(fs, log_, RecordBeside(fs, log_, kTemporarySuffix), *scanned.log, *scanned.condensed,
                      scanned.found);
  }
  // Scans and condenses the log on `fs`.
  LogOutcome Condense(FileSystem& fs) {
    RunTable table = SetUpRunTable(settings_.NumRuns);
    Scanned scanned = Scan(fs, table);
    return Replace(fs, scanned);
  }
  std::string LogNow() { return *disk_.ReadFile(settings_.LogFile); }

  MemoryFileSystem disk_;
  NoProgress progress_;
  Settings settings_;
  FileRecord log_;
};

const std::string kRawLog = Log({Header("12-24-26", "10:00", "HUB1"), Detail("5"),
                                 Header("12-24-26", "10:02", "HUB1", true), Detail("2"),
                                 Header("12-24-26", "13:00", "HUB9"), Detail("1")});
// The last run may still grow: it stays as the log wrote it.
const std::string kCondensed = kHeader + "> 12-24-26 10:00 HUB1         5     2\r\n" +
                               Log({Header("12-24-26", "13:00", "HUB9"), Detail("1")});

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
  // One part reaches the log after the scan, the other while it is being
  // replaced, just before the rename.
  const std::string appended = Log({Header("12-25-26", "08:00", "HUB1"), Detail("3")});
  const std::string first = appended.substr(0, 60), second = appended.substr(60);
  disk_.WriteFile(settings_.LogFile, kRawLog);
  FaultyFileSystem fs(disk_);
  fs.set_hook([&](Operation op, const std::string&, int) {
    if (op == Operation::kRename) disk_.WriteFile(settings_.LogFile, LogNow() + second);
  });
  RunTable table = SetUpRunTable(15);
  Scanned scanned = Scan(fs, table);
  disk_.WriteFile(settings_.LogFile, LogNow() + first);
  Replace(fs, scanned);
  EXPECT_EQ(LogNow(), kCondensed + appended);

  Condense(disk_);  // the next run folds them in
  EXPECT_EQ(LogNow(), kHeader + "> 12-24-26 10:00 HUB1         5     2\r\n" +
                          "> 12-24-26 13:00 HUB9         1     0\r\n" + appended);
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
  for (Operation failing : {Operation::kFlush, Operation::kRename, Operation::kRead, Operation::kWrite,
                            Operation::kMode, Operation::kOwner, Operation::kAttributes}) {
    disk_.WriteFile(settings_.LogFile, kRawLog);
    disk_.SetOwner(settings_.LogFile, 65534, 65534);  // the BBS's account
    FaultyFileSystem fs(disk_);
    bool scanned_log = false, failed = false;
    fs.set_hook([&](Operation op, const std::string& path, int) {
      if (scanned_log && op == failing && !failed) {
        failed = true;
        throw FileError(test::OperationName(op), path, test::TypicalError(op));
      }
    });
    RunTable table = SetUpRunTable(15);
    Scanned scanned = Scan(fs, table);
    disk_.WriteFile(settings_.LogFile, kRawLog + "tail");  // something to carry over
    scanned_log = true;
    EXPECT_THROW(Replace(fs, scanned), FileError) << test::OperationName(failing);
    EXPECT_EQ(LogNow(), kRawLog + "tail") << test::OperationName(failing);
  }
}

// On the real disk: a program that opened the log just before the rename
// and writes its line after it.
class LiveLogPhaseTest : public test::ScratchDirectoryTest {};

TEST_F(LiveLogPhaseTest, ALineWrittenToTheOldLogAfterTheRenameIsCarriedOverOnceItsWriterClosesIt) {
  const std::string log_path = (dir_ / "sorvik.log").string();
  const std::string line = Log({Header("12-25-26", "08:00", "HUB1")});
  Write("sorvik.log", kRawLog);
  std::unique_ptr<FileSystem> real = MakeRealFileSystem();
  FaultyFileSystem fs(*real);
  pid_t writer = -1;
  fs.set_hook([&](Operation op, const std::string& path, int) {
    if (op != Operation::kRename || path != log_path || writer >= 0) return;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    writer = ::fork();
    if (writer == 0) {
      // Opened before the rename, written after it.
      int fd = ::open(log_path.c_str(), O_WRONLY | O_APPEND);
      char opened = 1;
      if (fd < 0 || ::write(ready[1], &opened, 1) != 1) ::_exit(1);
      ::usleep(5000);
      bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
      ::_exit(ok && ::close(fd) == 0 ? 0 : 1);
    }
    char opened = 0;
    ASSERT_EQ(::read(ready[0], &opened, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
  });
  Settings settings;
  settings.LogFile = log_path;
  settings.CondenseLog = true;
  settings.HubCount = 1;
  settings.Hubs[0].HubToken = "HUB1";
  FileRecord log = RecordFile(fs, settings.LogFile, settings.LogFile);
  RunTable table = SetUpRunTable(settings.NumRuns);
  NoProgress progress;
  std::unique_ptr<ReadableFile> open_log = fs.OpenForReading(log.place);
  TemporaryFile condensed(fs, RecordFile(fs, "VELMOX.TMP", (dir_ / "VELMOX.TMP").string(), false).place,
                          open_log->Info());
  ScannedLog scanned = AnalyseLog(settings, *open_log, condensed.file(), "1.00", table, progress);
  LogOutcome outcome = ReplaceLog(fs, log, RecordBeside(fs, log, kTemporarySuffix), *open_log, condensed, scanned);
  ASSERT_GT(writer, 0) << "the log was never renamed";
  int status = 0;
  ::waitpid(writer, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(outcome.kind, LogOutcome::Kind::kCondensed);
  EXPECT_EQ(Read("sorvik.log"), kCondensed + line);
  EXPECT_EQ(Files(), std::vector<std::string>{"sorvik.log"});
}

// Logs as the BBS writes them, cut at every byte into what a run condenses
// and what the BBS appends afterwards (a header, a detail line, a condensed
// line or a comment written in pieces, a CR whose LF comes later): a scan of
// the condensed log and the rest finds what a scan of the whole log finds.
TEST(CondensingTest, NeverChangesWhatALaterScanFinds) {
  const std::string d = "12-23-26";
  const struct {
    const char* name;
    std::string log;
  } cases[] = {
      {"a session still going", Log({Header(d, "01:00", "DOSNET"), Detail("2"), Header(d, "02:15", "NORTHHUB"),
                                     Detail("5"), Detail("7"), Header(d, "02:20", "NORTHHUB", true), Detail("3")})},
      {"the hub calls again within MaxTime",
       Log({Header(d, "02:15", "NORTHHUB"), Detail("5"), Header(d, "02:45", "NORTHHUB"), Detail("1"),
            Header(d, "03:30", "NORTHHUB"), Detail("4")})},
      {"condensed lines among the open run's lines",
       Log({Header(d, "02:15", "NORTHHUB"), Detail("5"), "> 12-20-26 01:00 OLDHUB       1     2", Detail("6"),
            "> 12-21-26 01:00 OLDHUB       3     4"})},
      {"a condensed log with runs after it",
       Log({"; Velmox 1.00 Condensed Sorvik Log File", "> 12-20-26 01:00 HUB1         1     2",
            Header(d, "02:15", "HUB1"), Detail("5"), Header(d, "04:00", "HUB2", true), Detail("8")})},
      {"blank hubs and orphan details", Log({Detail("9"), Header(d, "02:15", "  "), Detail("5"), "", Detail("1"),
                                             Header(d, "03:00", "HUB1"), Detail("2"), ""})},
      {"NULs and a text CR", Log({Header(d, "02:15", "HUB1"), std::string("\0\0", 2) + Detail("5"), "x\n\ry",
                                  Header(d, "02:16", "HUB1", true), Detail("1")})},
      {"comments and condensed lines after a finished run",
       Log({Header(d, "02:15", "NORTHHUB"), Detail("5"), Header(d, "03:00", "  "), "; a comment of the BBS",
            "> 12-21-26 01:00 OLDHUB       3     4", "; another one", Header(d, "04:00", "NORTHHUB"),
            "> 12-22-26 01:00 OLDHUB      10    20", "; the last words"})},
  };
  Settings settings;
  settings.HubCount = 1;
  settings.Hubs[0].HubToken = "NORTHHUB";
  for (const auto& c : cases) {
    std::vector<std::size_t> cuts;
    for (std::size_t at = 0; at <= c.log.size(); ++at) cuts.push_back(at);
    for (std::size_t cut : cuts) {
      const std::string before = c.log.substr(0, cut), after = c.log.substr(cut);
      RunTable table;
      const std::string condensed = test::CondenseOnce(before, settings, table);
      EXPECT_EQ(test::RunsFound(condensed + after, settings.MaxTime), test::RunsFound(before + after, settings.MaxTime))
          << c.name << ", cut after " << cut << " bytes; condensed:\n"
          << condensed;
      EXPECT_EQ(test::CondenseOnce(condensed, settings, table), condensed) << c.name << ", cut after " << cut;
    }
  }
}
}  // namespace
}  // namespace velmox
