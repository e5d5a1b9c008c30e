#include "log/log_phase.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "support/faulty_file_system.h"
#include "support/log_lines.h"
#include "support/log_runs.h"
#include "support/memory_file_system.h"
#include "support/process.h"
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

// The 10:02 export header joins the run of 10:00, giving HUB1 5 imported and 2 exported. HUB9 is
// not a configured hub and closes the HUB1 run by opening its own.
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
  // The second pass reads the condensed line as a finished run and HUB9 as the open one, so it
  // must not add a second file header or change a byte.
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
  // A header has at most 50 characters, so byte 60 lies in the detail line and the two writes
  // split one line between them.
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
  // The new header finishes the HUB9 run, which turns into a line of 1 and 0, while the HUB1 run
  // of 12-25-26 is now last and stays raw.
  EXPECT_EQ(LogNow(), kHeader + "> 12-24-26 10:00 HUB1         5     2\r\n" +
                          "> 12-24-26 13:00 HUB9         1     0\r\n" + appended);
}

TEST_F(LogPhaseTest, BytesAfterACtrlZGoWithTheOldLog) {
  // The junk was there before the scan, so it must not be mistaken for bytes appended since, even
  // though the scan stops reading at 0x1A.
  disk_.WriteFile(settings_.LogFile, kRawLog + "\x1A" + "junk after the end");
  Condense(disk_);
  EXPECT_EQ(LogNow(), kCondensed);
}

// A DOS program appends over the 0x1A that ended the text: what it wrote
// there is kept, from its first byte; bytes after the 0x1A that are as the
// scan read them are dropped.
TEST_F(LogPhaseTest, WhatADosProgramWritesOverTheCtrlZIsKept) {
  const std::string line = Log({Header("12-25-26", "08:00", "HUB1")});
  for (const std::string& after : {std::string(""), std::string("junk after the end")}) {
    SCOPED_TRACE("after the Ctrl-Z: '" + after + "'");
    disk_.WriteFile(settings_.LogFile, kRawLog + "\x1A" + after);
    FaultyFileSystem fs(disk_);
    bool written = false;
    fs.set_hook([&](Operation op, const std::string&, int) {
      if (op != Operation::kRename || written) return;
      written = true;  // from the 0x1A on, as a DOS program appends
      disk_.WriteFile(settings_.LogFile, kRawLog + line + "\x1A");
    });
    LogOutcome outcome = Condense(fs);
    EXPECT_EQ(LogNow(), kCondensed + line + "\x1A");
    EXPECT_FALSE(outcome.dropped_after_ctrl_z) << "nothing after the text's end was dropped";
  }
}

// Where the run cannot make the BBS's opens wait across the rename, the log
// is left as it is, saying why and what mends it.
TEST_F(LogPhaseTest, WithoutTheLeasesTheLogIsLeftAsItIs) {
  struct Case {
    const char* name;
    std::function<void(MemoryFileSystem&)> set_up;
    std::string why, fix;
  };
  const Case cases[] = {
      {"a file system without leases", [](MemoryFileSystem& d) { d.set_leases(false); },
       "the file system gives no leases", "run velmox as the log's owner, or as root"},
      {"another account's log",
       [](MemoryFileSystem& d) {
         d.set_leases(false);
         d.SetOwner("logs/sorvik.log", 1234, 1234);
       },
       "the log belongs to user1234, and only its owner or root may lease it",
       "run velmox as the log's owner, or as root"},
      {"a lease-break-time of 1 s", [](MemoryFileSystem& d) { d.set_lease_break_time(std::chrono::seconds(1)); },
       "the kernel's lease-break-time is under 2 s",
       "set /proc/sys/fs/lease-break-time to 2 or more (the kernel's default is 45)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    disk_ = MemoryFileSystem();
    disk_.AddDirectory("logs");
    disk_.WriteFile(settings_.LogFile, kRawLog);
    c.set_up(disk_);
    LogOutcome outcome = Condense(disk_);
    EXPECT_EQ(outcome.kind, LogOutcome::Kind::kOrderCannotBeKept);
    EXPECT_EQ(outcome.why, c.why);
    EXPECT_EQ(outcome.fix, c.fix);
    EXPECT_EQ(LogNow(), kRawLog);
    EXPECT_EQ(disk_.FileNames(), std::set<std::string>{settings_.LogFile});
  }
}

// Another program that holds VELMOX.TMP open keeps the run from taking the
// new log's lease: the log is left as it is.
TEST_F(LogPhaseTest, AProgramThatHoldsTheNewLogOpenLeavesTheLogAsItIs) {
  disk_.WriteFile(settings_.LogFile, kRawLog);
  FaultyFileSystem fs(disk_);
  std::unique_ptr<ReadableFile> held;
  fs.set_hook([&](Operation op, const std::string& path, int) {
    // The new log: VELMOX.TMP's copy beside the log, in the log's directory.
    const std::string new_log = settings_.LogFile + kTemporarySuffix;
    if (op == Operation::kLease && path == new_log && !held) held = disk_.OpenForReading(new_log);
  });
  LogOutcome outcome = Condense(fs);
  EXPECT_EQ(outcome.kind, LogOutcome::Kind::kOrderCannotBeKept);
  EXPECT_EQ(outcome.why, "another process holds logs/sorvik.log.velmox-new open");
  held.reset();
  EXPECT_EQ(LogNow(), kRawLog);
  EXPECT_EQ(disk_.FileNames(), std::set<std::string>{settings_.LogFile});
}

// A program that opened the old log and never lets it go: followed for the
// 10 s of the disk's clock (1 s short of a lease-break-time of 5 s, if that
// is less), then named; what it wrote meanwhile is in the new log.
TEST_F(LogPhaseTest, AWriterOfTheOldLogIsFollowedForTenSecondsAtMost) {
  const std::string line = Log({Header("12-25-26", "08:00", "HUB1")});
  for (int lease_break : {45, 5}) {
    SCOPED_TRACE("lease-break-time " + std::to_string(lease_break));
    disk_ = MemoryFileSystem();
    disk_.AddDirectory("logs");
    disk_.set_lease_break_time(std::chrono::seconds(lease_break));
    disk_.WriteFile(settings_.LogFile, kRawLog);
    FaultyFileSystem fs(disk_);
    std::unique_ptr<WritableFile> writer;
    std::chrono::steady_clock::time_point renamed;
    fs.set_hook([&](Operation op, const std::string&, int) {
      if (op != Operation::kRename || writer) return;
      // It opened the log while the run held its leases; it writes once the
      // run waits for it.
      writer = disk_.OpenForAppend(settings_.LogFile);
      renamed = disk_.Now();
    });
    int waits = 0;
    disk_.set_on_wait([&] {
      if (++waits == 3) writer->Write(line);
    });
    EXPECT_THROW(Condense(fs), LateWriterError);
    const auto followed = disk_.Now() - renamed;
    EXPECT_EQ(followed, lease_break == 45 ? std::chrono::seconds(10) : std::chrono::seconds(4));
    EXPECT_EQ(LogNow(), kCondensed + line);
    writer.reset();
  }
}

TEST_F(LogPhaseTest, OnAnotherFileSystemACopyBesideTheLogTakesItsPlace) {
  disk_.WriteFile(settings_.LogFile, kRawLog);
  FaultyFileSystem fs(disk_);
  // Renames between directories are refused here, so VELMOX.TMP cannot be moved onto the log
  // directly. A copy in the log's own directory can.
  fs.set_cross_device([](const std::string& from, const std::string& to) {
    return DirectoryOf(from) != DirectoryOf(to);
  });
  Condense(fs);
  EXPECT_EQ(LogNow(), kCondensed);
  // Neither VELMOX.TMP nor the copy beside the log may remain.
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
      // The fault strikes once and not before the scan is done. The scan itself uses some of these
      // operations, and the clean-up after the failure may need the same operation again.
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

// Condensing keeps the BBS's order only where the leases see every writer,
// by the type of the log's file system; elsewhere the log is left as it is.
TEST_F(LogPhaseTest, OnlyWhereTheLeasesSeeEveryWriterIsTheLogCondensed) {
  const std::string not_seen = " file system: writers through other names or other machines are not seen";
  const std::pair<std::uint32_t, std::string> cases[] = {
      {0xEF53, ""},
      {0x58465342, ""},
      {0x9123683E, ""},
      {0xF2F52010, ""},
      {0x01021994, ""},
      {0x794C7630, ""},
      {0x2FC12FC1, ""},
      {0x4D44, ""},
      {0x2011BAB0, ""},
      {0x7366746E, ""},
      {0x65735546, "FUSE"},
      {0x6969, "NFS"},
      {0xFF534D42, "CIFS"},
      {0xFE534D42, "CIFS"},
      {0x517B, "CIFS"},
      {0x01021997, "9p"},
      {0x12345678, "0x12345678"},
  };
  for (const auto& [type, name] : cases) {
    SCOPED_TRACE(name.empty() ? "condensed" : name);
    disk_ = MemoryFileSystem();
    disk_.AddDirectory("logs");
    disk_.set_file_system_type(type);
    disk_.WriteFile(settings_.LogFile, kRawLog);
    LogOutcome outcome = Condense(disk_);
    EXPECT_EQ(outcome.kind, name.empty() ? LogOutcome::Kind::kCondensed : LogOutcome::Kind::kOrderCannotBeKept);
    EXPECT_EQ(outcome.why, name.empty() ? "" : name + not_seen);
    EXPECT_EQ(LogNow(), name.empty() ? kCondensed : kRawLog);
    EXPECT_EQ(disk_.FileNames(), std::set<std::string>{settings_.LogFile});
  }
}

// A file system without modes (it refuses to set one): the new log takes
// the old one's place only where it shows the old one's mode already.
TEST_F(LogPhaseTest, OnAFileSystemWithoutModesTheLogIsReplacedOnlyWhereTheNewOneShowsItsMode) {
  for (std::uint32_t mode : {0755u, 0644u}) {
    disk_ = MemoryFileSystem();
    disk_.AddDirectory("logs");
    disk_.set_file_system_type(0x4D44);    // FAT
    disk_.set_modes_refused(EPERM, 0755);  // as the kernel's FAT with fmask=022
    disk_.WriteFile(settings_.LogFile, kRawLog);
    disk_.SetMode(settings_.LogFile, mode);
    if (mode == 0755) {
      Condense(disk_);
      EXPECT_EQ(LogNow(), kCondensed);
    } else {
      try {
        Condense(disk_);
        ADD_FAILURE() << "replaced";
      } catch (const FileError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "cannot give logs/sorvik.log.velmox-new the permissions of logs/sorvik.log: Operation not "
                  "permitted: its file "
                  "system has no permissions of its own, and a new file there shows 0755 where logs/sorvik.log "
                  "shows 0644");
      }
      EXPECT_EQ(LogNow(), kRawLog);
    }
    EXPECT_EQ(disk_.FileNames(), std::set<std::string>{settings_.LogFile});
  }
}

// On the real disk: a program that opens the log for writing just before the
// rename, while the run holds its leases: its open waits, gets the old file
// once the run lets the read lease go, and its line is carried over before
// any open of the new log goes through.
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
    writer = ::fork();
    if (writer == 0) {
      // Opened before the rename (the open waits on the lease), written
      // after it.
      int fd = ::open(log_path.c_str(), O_WRONLY | O_APPEND);
      bool ok = fd >= 0 && ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
      ::_exit(ok && ::close(fd) == 0 ? 0 : 1);
    }
    ASSERT_TRUE(test::WaitsOnALease(writer));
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
    // Both ends count as cuts: 0 condenses an empty log, and the full size leaves nothing to
    // append.
    for (std::size_t at = 0; at <= c.log.size(); ++at) cuts.push_back(at);
    for (std::size_t cut : cuts) {
      const std::string before = c.log.substr(0, cut), after = c.log.substr(cut);
      RunTable table;
      // An open run has to survive condensing in raw form. If a cut after the 02:15 detail line
      // turned that run into a finished line of 5, the 02:45 header would open a second run
      // instead of bringing the first to 6.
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
