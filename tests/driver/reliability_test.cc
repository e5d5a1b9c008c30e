// Whatever fails, and whenever the BBS appends, a run leaves the log either
// as it was or completely condensed (with what was appended after it), and
// the bulletin either old or complete.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

#include "driver/velmox.h"
#include "log/log_phase.h"
#include "platform/atomic_file.h"
#include "platform/signals.h"
#include "support/faulty_file_system.h"
#include "support/log_lines.h"
#include "support/loop_bound.h"
#include "support/memory_file_system.h"
#include "support/scratch_directory.h"
#include "support/test_ini.h"

namespace velmox {
namespace {

using test::Detail;
using test::FaultyFileSystem;
using test::Header;
using test::Log;
using test::Operation;

const std::string kOldBulletin = "yesterday's bulletin";
const std::string kLog = Log({"; an earlier condensing left this", "> 12-20-26 08:00 HUB1        5     2",
                              Header("12-22-26", "10:00", "HUB1"), Detail("5"), Detail("2"),
                              Header("12-22-26", "10:03", "HUB1", true), Detail("1"),
                              Header("12-23-26", "02:00", "HUB2"), Detail("7"),
                              Header("12-23-26", "03:00", "HUB9", true), Detail("4")});

// The log lies in `log_dir`, which may be on another file system than the
// current directory.
std::string Ini(bool condense, const std::string& log_dir = "") {
  return test::TestIni()
      .Log(log_dir + "sorvik.log")
      .Bulletin("bulletin.ans")
      .BeforeHubs("TitleText=Runs\r\n")
      .Hubs({"HUB1", "HUB2"})
      .Condense(condense)
      .Text();
}

void SetUpDisk(MemoryFileSystem& disk, bool condense, const std::string& log_dir = "") {
  if (!log_dir.empty()) disk.AddDirectory(log_dir.substr(0, log_dir.size() - 1));
  disk.WriteFile("VELMOX.INI", Ini(condense, log_dir));
  disk.WriteFile(log_dir + "sorvik.log", kLog);
  disk.WriteFile("bulletin.ans", kOldBulletin);
}

struct Outcome {
  int status;
  std::string errors;
};

Outcome RunOn(FileSystem& fs) {
  NullBackend backend;
  Console console(backend);
  std::ostringstream errors;
  int status = RunVelmox({}, fs, console, errors);
  return {status, errors.str()};
}

// What a run without faults leaves: the bulletin and the log.
std::pair<std::string, std::string> Reference(bool condense, const std::string& log = kLog) {
  MemoryFileSystem disk;
  SetUpDisk(disk, condense);
  disk.WriteFile("sorvik.log", log);
  EXPECT_EQ(RunOn(disk).status, 0);
  return {*disk.ReadFile("bulletin.ans"), *disk.ReadFile("sorvik.log")};
}

TEST(ReliabilityTest, AFailureAtAnyOperationLeavesEveryFileWholeAndSaysWhat) {
  struct Layout {
    bool condense;
    std::string log_dir;  // "" or a directory on another file system
    bool append;          // the BBS appends to the log while it is being replaced
  };
  const std::string appended = Log({Header("12-24-26", "09:00", "HUB2"), Detail("3")});
  for (const Layout& layout : {Layout{true, "", false}, Layout{false, "", false}, Layout{true, "mnt/", false},
                               Layout{true, "", true}, Layout{true, "mnt/", true}}) {
    const std::string log_path = layout.log_dir + "sorvik.log";
    // Runs on a fresh disk, failing operation `n` (0: none).
    struct Run {
      Outcome outcome;
      Operation failed = Operation::kStat;
      int error = 0;
      bool appended = false;
      int operations = 0;
    };
    auto run = [&](MemoryFileSystem& disk, int n) {
      SetUpDisk(disk, layout.condense, layout.log_dir);
      disk.SetOwner(log_path, 65534, 65534);  // the BBS's files
      disk.SetOwner("bulletin.ans", 65534, 65534);
      disk.SetAttribute(log_path, "user.bbs", "log");
      FaultyFileSystem fs(disk);
      fs.set_cross_device([](const std::string& from, const std::string& to) {
        return (from.rfind("mnt/", 0) == 0) != (to.rfind("mnt/", 0) == 0);
      });
      Run r;
      // The BBS appends right before the rename that puts the new log in
      // place (a copy beside a log in another directory, made first).
      int renames_to_log = 0, appending_rename = 1;
      fs.set_hook([&](Operation op, const std::string& path, int number) {
        if (op == Operation::kRename && path == log_path) ++renames_to_log;
        if (layout.append && !r.appended && renames_to_log == appending_rename) {
          disk.WriteFile(log_path, *disk.ReadFile(log_path) + appended);
          r.appended = true;
        }
        if (number != n || op == Operation::kStat) return;  // a failed stat reads as a missing file
        r.failed = op;
        r.error = test::TypicalError(op);
        throw FileError(test::OperationName(op), path, r.error);
      });
      r.outcome = RunOn(fs);
      r.operations = fs.operations();
      return r;
    };
    MemoryFileSystem clean;
    ASSERT_EQ(run(clean, 0).outcome.status, 0);
    const std::string new_log = *clean.ReadFile(log_path), new_bulletin = *clean.ReadFile("bulletin.ans");
    EXPECT_EQ(clean.Stat(log_path)->owner, 65534u);
    EXPECT_EQ(clean.Attributes(log_path).count("user.bbs"), 1u);
    int rescues = 0;
    test::LoopBound bound("the run ends before operation n", 5000);
    for (int n = 1; bound.Another(); ++n) {
      MemoryFileSystem disk;
      Run r = run(disk, n);
      std::string where = (layout.condense ? "condensing" : "not condensing") + std::string(", log in '") +
                          layout.log_dir + (layout.append ? "', appending" : "'") + ", operation " + std::to_string(n) +
                          " (" + test::OperationName(r.failed) + ")";
      std::string log = *disk.ReadFile(log_path);
      std::string bulletin = *disk.ReadFile("bulletin.ans");
      std::set<std::string> expected_files{"VELMOX.INI", "bulletin.ans", log_path};
      if (r.error == 0) {
        EXPECT_EQ(r.outcome.status, 0) << where;
        EXPECT_EQ(log, new_log) << where;
        EXPECT_EQ(bulletin, new_bulletin) << where;
        EXPECT_EQ(disk.FileNames(), expected_files) << where;
        if (r.operations < n) break;  // the run ended before operation n
        continue;
      }
      EXPECT_EQ(r.outcome.status, 1) << where;
      std::string old_log = kLog + (r.appended ? appended : "");
      bool replaced = log != old_log;
      std::string rescue = disk.ReadFile(log_path + ".velmox-rescue").value_or("");
      EXPECT_TRUE(log == old_log || log == new_log || log + rescue == new_log) << where << ":\n" << log;
      EXPECT_TRUE(bulletin == kOldBulletin || bulletin == new_bulletin) << where;
      if (replaced) {
        EXPECT_EQ(bulletin, new_bulletin) << where << ": the log goes last";
        EXPECT_EQ(disk.Stat(log_path)->owner, 65534u) << where;
      }
      // The condensed log stays only when it could not be deleted, and then
      // the message says so.
      if (r.outcome.errors.find("VELMOX.TMP was left behind") != std::string::npos ||
          r.outcome.errors.find("cannot delete VELMOX.TMP") != std::string::npos) {
        expected_files.insert("VELMOX.TMP");
      }
      if (!rescue.empty()) expected_files.insert(log_path + ".velmox-rescue");
      for (const std::string& name : disk.FileNames()) EXPECT_TRUE(expected_files.count(name)) << where << ": " << name;
      if (r.outcome.errors.rfind("Error: ", 0) == 0) {
        std::string says = replaced ? "Error: the log " + log_path + " was condensed, but cannot " : "Error: cannot ";
        EXPECT_EQ(r.outcome.errors.rfind(says, 0), 0u) << where << ": " << r.outcome.errors;
        EXPECT_NE(r.outcome.errors.find(std::strerror(r.error)), std::string::npos)
            << where << ": " << r.outcome.errors;
        if (!rescue.empty()) {
          ++rescues;
          EXPECT_NE(r.outcome.errors.find(log_path + ".velmox-rescue"), std::string::npos) << where;
        }
      } else {
        // A file that cannot be opened for the presence checks is not
        // present: the check's console message, and its cause, the system's
        // reason, on standard error.
        EXPECT_EQ(r.failed, Operation::kOpen) << where;
        EXPECT_NE(r.outcome.errors.find(std::string("cannot be read: ") + std::strerror(r.error)), std::string::npos)
            << where << ": " << r.outcome.errors;
      }
    }
    if (layout.append) {
      EXPECT_GT(rescues, 0) << "no failure needed the rescue file: " << layout.log_dir;
    }
  }
}

// What another program may do to the log at any moment of a run.
struct Meddling {
  enum Kind { kNone, kTruncate, kRewrite, kCopyAndTruncate, kMoveAway, kAppend } kind;
  const char* name;
  void (*apply)(MemoryFileSystem& disk, const std::string& log);
};

const std::string kAppendedLine = Log({Header("12-24-26", "09:00", "HUB2")});

// Every digit of the last 64 KiB one higher, the length the same.
std::string Rewritten(std::string bytes) {
  for (std::size_t i = bytes.size() > kCheckedTail ? bytes.size() - kCheckedTail : 0; i < bytes.size(); ++i) {
    if (bytes[i] >= '0' && bytes[i] <= '9') bytes[i] = static_cast<char>('0' + (bytes[i] - '0' + 1) % 10);
  }
  return bytes;
}

const Meddling kMeddlings[] = {
    {Meddling::kTruncate, "truncated", [](MemoryFileSystem& disk, const std::string& log) { disk.WriteFile(log, ""); }},
    {Meddling::kRewrite, "rewritten",
     [](MemoryFileSystem& disk, const std::string& log) { disk.WriteFile(log, Rewritten(*disk.ReadFile(log))); }},
    {Meddling::kCopyAndTruncate, "copied and truncated",
     [](MemoryFileSystem& disk, const std::string& log) {
       disk.WriteFile(log + ".1", *disk.ReadFile(log));
       disk.WriteFile(log, "");
       disk.WriteFile(log, *disk.ReadFile(log) + kAppendedLine);
     }},
    {Meddling::kMoveAway, "moved away, a new log started",
     [](MemoryFileSystem& disk, const std::string& log) {
       disk.Rename(log, log + ".1");
       disk.WriteFile(log, kAppendedLine);
     }},
    {Meddling::kAppend, "appended",
     [](MemoryFileSystem& disk, const std::string& log) { disk.WriteFile(log, *disk.ReadFile(log) + kAppendedLine); }},
};

// What a disk holds: every file by name.
std::map<std::string, std::string> Contents(const MemoryFileSystem& disk) {
  std::map<std::string, std::string> files;
  for (const std::string& name : disk.FileNames()) files[name] = *disk.ReadFile(name);
  return files;
}

TEST(ReliabilityTest, ALogChangedAtAnyOperationIsCondensedWithEveryAppendedByteOrLeftAsTheOtherProgramMadeIt) {
  for (const std::string log_dir : {"", "mnt/"}) {
    const std::string log_path = log_dir + "sorvik.log";
    // A run on a fresh disk with the log meddled with at operation `n` (0:
    // before the run starts); `before` is what the log held then.
    struct Run {
      Outcome outcome;
      std::string before;
      int operations = 0;
      int first_read = 0;  // the operation that first read the log
      int last_read = 0;   // the last that read it before it was replaced
      int rename = 0;      // the rename that replaced it
    };
    auto run = [&](MemoryFileSystem& disk, const Meddling& meddling, int n) {
      SetUpDisk(disk, true, log_dir);
      Run r;
      if (n == 0) meddling.apply(disk, log_path);
      FaultyFileSystem fs(disk);
      fs.set_cross_device([](const std::string& from, const std::string& to) {
        return (from.rfind("mnt/", 0) == 0) != (to.rfind("mnt/", 0) == 0);
      });
      fs.set_hook([&](Operation op, const std::string& path, int number) {
        if (op == Operation::kRead && path == log_path) {
          if (r.first_read == 0) r.first_read = number;
          if (r.rename == 0) r.last_read = number;
        }
        if (op == Operation::kRename && path == log_path) r.rename = number;
        if (number != n) return;
        r.before = disk.ReadFile(log_path).value_or("");
        meddling.apply(disk, log_path);
      });
      r.outcome = RunOn(fs);
      r.operations = fs.operations();
      return r;
    };
    MemoryFileSystem clean;
    const Run unmeddled = run(clean, Meddling{Meddling::kNone, "nothing", [](MemoryFileSystem&, const std::string&) {}},
                              -1);
    ASSERT_EQ(unmeddled.outcome.status, 0);
    const std::string new_log = *clean.ReadFile(log_path), new_bulletin = *clean.ReadFile("bulletin.ans");
    for (const Meddling& meddling : kMeddlings) {
      // The meddling done to a log that holds `log`.
      auto meddled = [&](const std::string& log) {
        MemoryFileSystem disk;
        SetUpDisk(disk, true, log_dir);
        disk.WriteFile(log_path, log);
        disk.Remove("VELMOX.INI");
        disk.Remove("bulletin.ans");
        meddling.apply(disk, log_path);
        return Contents(disk);
      };
      // Runs that took in the meddled log whole: it was so when the run
      // looked for it, or when the scan began.
      MemoryFileSystem from_start, from_scan;
      Run first = run(from_start, meddling, 0);
      Run scan = run(from_scan, meddling, unmeddled.first_read);
      const bool appending = meddling.kind == Meddling::kAppend;
      int failures = 0, unseen = 0;
      test::LoopBound bound("the run ends before operation n", 5000);
      for (int n = 1; bound.Another(); ++n) {
        MemoryFileSystem disk;
        Run r = run(disk, meddling, n);
        if (r.operations < n) break;  // the run ended before operation n
        std::string where = std::string(meddling.name) + ", log in '" + log_dir + "', at operation " +
                            std::to_string(n);
        std::map<std::string, std::string> files = Contents(disk);
        files.erase("VELMOX.INI");
        files.erase("bulletin.ans");
        // Never a partial log: it holds either what was scanned or the
        // condensed log.
        ASSERT_TRUE(r.before == kLog || r.before == new_log) << where << ":\n" << r.before;
        EXPECT_EQ(r.before == new_log, n > unmeddled.rename) << where;
        failures += r.outcome.status != 0;
        // The run read the meddled log whole, as if it had been so from
        // the start.
        if (r.outcome.status == first.outcome.status && Contents(disk) == Contents(from_start)) continue;
        if (r.outcome.status == scan.outcome.status && Contents(disk) == Contents(from_scan)) continue;
        const bool bulletin_written = *disk.ReadFile("bulletin.ans") == new_bulletin;
        if (r.outcome.status == 0) {
          EXPECT_EQ(r.outcome.errors, "") << where;
          EXPECT_TRUE(bulletin_written) << where;
          if (r.before == new_log || appending) {
            // The other program met the condensed log, or appended, which
            // comes to the same: the condensed log and then its line.
            EXPECT_EQ(files, meddled(new_log)) << where;
          } else if (n > unmeddled.last_read && n <= unmeddled.rename) {
            if (meddling.kind == Meddling::kTruncate || meddling.kind == Meddling::kCopyAndTruncate) {
              ADD_FAILURE() << where << ": a cut of the old file went unsaid";
            } else {
              // A rewrite, or a new file in the log's place, is replaced
              // unseen there: rename(2) cannot tell.
              ++unseen;
            }
          } else {
            ADD_FAILURE() << where << ": the run succeeded on a changed log:\n" << files[log_path];
          }
          continue;
        }
        EXPECT_FALSE(appending) << where << ": appending never stops a run: " << r.outcome.errors;
        EXPECT_EQ(r.before, kLog) << where;
        const std::string cut = "Error: the log " + log_path + " was condensed, but cannot follow " + log_path +
                                " (the replaced file): a program cut it short";
        if (n > unmeddled.last_read && n <= unmeddled.rename &&
            (meddling.kind == Meddling::kTruncate || meddling.kind == Meddling::kCopyAndTruncate) &&
            r.outcome.errors.rfind(cut, 0) == 0) {
          // Cut between the last look at the log and the rename: the
          // condensed log takes its place, and what the old file held after
          // the cut is kept beside it, said so.  (Where the rename found
          // another mount, the look made again before the copy's rename
          // sees the cut, and nothing is changed.)
          std::map<std::string, std::string> expected{{log_path, new_log}};
          if (meddling.kind == Meddling::kCopyAndTruncate) {
            expected[log_path + ".1"] = kLog;
            expected[log_path + ".velmox-rescue"] = kAppendedLine;
          }
          EXPECT_EQ(files, expected) << where;
          EXPECT_TRUE(bulletin_written) << where;
          continue;
        }
        const std::string changed = "Error: cannot replace " + log_path + ": it changed while Velmox read it\n";
        const std::string moved = ": it is no longer the file that was read (another program moved it)\n";
        EXPECT_TRUE(r.outcome.errors == changed ||
                    (r.outcome.errors.rfind("Error: cannot replace ", 0) == 0 && r.outcome.errors.ends_with(moved)))
            << where << ": " << r.outcome.errors;
        // Nothing of the run is left, and the log is as the other program
        // made it.
        EXPECT_EQ(files, meddled(kLog)) << where;
        EXPECT_TRUE(bulletin_written) << where;
      }
      EXPECT_EQ(failures > 0, !appending) << meddling.name << ", log in '" << log_dir << "'";
      EXPECT_LE(unseen, unmeddled.rename - unmeddled.last_read) << meddling.name << ", log in '" << log_dir << "'";
    }
  }
}

TEST(ReliabilityTest, AFailedRunLeavesTheLogAsItWasAndNoCondensedLog) {
  // The bulletin's directory is missing.
  {
    MemoryFileSystem disk;
    SetUpDisk(disk, true);
    std::string ini = Ini(true);
    ini.replace(ini.find("OutputFile=") + 11, 0, "gone/");
    disk.WriteFile("VELMOX.INI", ini);
    Outcome outcome = RunOn(disk);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.errors.rfind("Error: cannot ", 0), 0u) << outcome.errors;
    EXPECT_NE(outcome.errors.find("gone/bulletin.ans"), std::string::npos) << outcome.errors;
    EXPECT_EQ(*disk.ReadFile("sorvik.log"), kLog);
    EXPECT_EQ(disk.FileNames(), (std::set<std::string>{"VELMOX.INI", "bulletin.ans", "sorvik.log"}));
  }
  // The disk fills up at any write and stays full; deleting still works.
  for (const std::string log_dir : {"", "mnt/"}) {
    const std::string log_path = log_dir + "sorvik.log";
    int failed_runs = 0;
    test::LoopBound bound("a run succeeds, its writes all made before the disk is full", 5000);
    for (int k = 1; bound.Another(); ++k) {
      MemoryFileSystem disk;
      SetUpDisk(disk, true, log_dir);
      FaultyFileSystem fs(disk);
      fs.set_cross_device([](const std::string& from, const std::string& to) {
        return (from.rfind("mnt/", 0) == 0) != (to.rfind("mnt/", 0) == 0);
      });
      int writes = 0;
      fs.set_hook([&](Operation op, const std::string& path, int) {
        if ((op == Operation::kWrite || op == Operation::kClose || op == Operation::kFlush) && ++writes >= k) {
          throw FileError(test::OperationName(op), path, ENOSPC);
        }
      });
      Outcome outcome = RunOn(fs);
      std::string where = "log in '" + log_dir + "', disk full from write " + std::to_string(k);
      if (outcome.status == 0) {
        EXPECT_LT(writes, k) << where;
        break;
      }
      ++failed_runs;
      EXPECT_NE(outcome.errors.find(std::strerror(ENOSPC)), std::string::npos) << where << ": " << outcome.errors;
      std::set<std::string> files = disk.FileNames();
      if (outcome.errors.rfind("Error: the log " + log_path + " was condensed, but ", 0) == 0) {
        EXPECT_NE(*disk.ReadFile(log_path), kLog) << where;
        files.erase(log_path + ".velmox-rescue");
      } else {
        EXPECT_EQ(*disk.ReadFile(log_path), kLog) << where << ": " << outcome.errors;
      }
      EXPECT_EQ(files, (std::set<std::string>{"VELMOX.INI", "bulletin.ans", log_path}))
          << where << ": " << outcome.errors;
    }
    EXPECT_GT(failed_runs, 5) << log_dir;
  }
}

TEST(ReliabilityTest, WithoutCondensingAFullDiskForTheCondensedLogStopsNothing) {
  // Nothing is written into VELMOX.TMP when the log is not condensed: it is
  // still made and removed, but a disk that refuses every write to it lets
  // the run complete with the same bulletin.
  MemoryFileSystem disk;
  SetUpDisk(disk, false);
  FaultyFileSystem fs(disk);
  bool created = false, removed = false;
  fs.set_hook([&](Operation op, const std::string& path, int) {
    if (path.find("VELMOX.TMP") == std::string::npos) return;
    created = created || op == Operation::kCreate;
    removed = removed || op == Operation::kDelete;
    if (op == Operation::kWrite || op == Operation::kFlush) throw FileError(test::OperationName(op), path, ENOSPC);
  });
  Outcome outcome = RunOn(fs);
  EXPECT_EQ(outcome.status, 0) << outcome.errors;
  EXPECT_TRUE(created);
  EXPECT_TRUE(removed);
  EXPECT_EQ(*disk.ReadFile("bulletin.ans"), Reference(false).first);
  EXPECT_EQ(*disk.ReadFile("sorvik.log"), kLog);
  EXPECT_EQ(disk.FileNames(), (std::set<std::string>{"VELMOX.INI", "bulletin.ans", "sorvik.log"}));
}

TEST(ReliabilityTest, AppendsAtAnyMomentAreKeptAndCondensedOnceByTheNextRun) {
  // The log ends in the middle of a HUB9 session, which the BBS may go on
  // with or follow with a new run.
  const std::string appends[] = {
      Log({Detail("3"), Detail("6")}),
      Log({Header("12-23-26", "03:10", "HUB9"), Detail("2")}),
      Log({Header("12-24-26", "09:00", "HUB2"), Detail("3"), Detail("6")}),
  };
  for (const std::string& appended : appends) {
    auto [bulletin, expected_log] = Reference(true, kLog + appended);
    int points = 0;
    test::LoopBound bound("the run ends before operation k", 5000);
    for (int k = 1; bound.Another(); ++k) {
      MemoryFileSystem disk;
      SetUpDisk(disk, true);
      disk.set_read_limit(64);  // many reads, so appends land between lines
      FaultyFileSystem fs(disk);
      bool done = false;
      fs.set_hook([&](Operation, const std::string&, int number) {
        if (number == k) {
          disk.WriteFile("sorvik.log", *disk.ReadFile("sorvik.log") + appended);
          done = true;
        }
      });
      ASSERT_EQ(RunOn(fs).status, 0) << k;
      if (!done) break;
      ++points;
      std::string after_first = *disk.ReadFile("sorvik.log");
      ASSERT_EQ(RunOn(disk).status, 0) << k;
      EXPECT_EQ(*disk.ReadFile("sorvik.log"), expected_log) << "append at operation " << k << ", after one run:\n"
                                                            << after_first;
      EXPECT_EQ(*disk.ReadFile("bulletin.ans"), bulletin) << "append at operation " << k;
    }
    EXPECT_GT(points, 20);
  }
}

// The same on the real disk, with the process killed at the n-th operation.
class CrashTest : public test::ScratchDirectoryTest {
 protected:
  // Runs velmox in a child process in the directory, killed at operation
  // `kill_at` (0: never); true when it was killed.
  bool RunChild(int kill_at) {
    pid_t pid = ::fork();
    if (pid == 0) {
      if (::chdir(dir_.c_str()) != 0) ::_exit(120);
      std::unique_ptr<FileSystem> real = MakeRealFileSystem();
      FaultyFileSystem fs(*real);
      fs.set_hook([kill_at](Operation, const std::string&, int number) {
        if (number == kill_at) ::raise(SIGKILL);
      });
      ::_exit(RunOn(fs).status);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFSIGNALED(status);
  }
};

TEST_F(CrashTest, AKilledRunLeavesEveryFileWholeAndTheNextRunCompletes) {
  auto [new_bulletin, new_log] = Reference(true);
  test::LoopBound bound("the run ends before operation n", 2000);
  for (int n = 1; bound.Another(); ++n) {
    Empty();
    Write("VELMOX.INI", Ini(true));
    Write("sorvik.log", kLog);
    Write("bulletin.ans", kOldBulletin);
    bool killed = RunChild(n);
    std::string log = Read("sorvik.log"), bulletin = Read("bulletin.ans");
    EXPECT_TRUE(log == kLog || log == new_log) << "killed at operation " << n;
    EXPECT_TRUE(bulletin == kOldBulletin || bulletin == new_bulletin) << "killed at operation " << n;
    EXPECT_FALSE(RunChild(0));
    EXPECT_EQ(Read("sorvik.log"), new_log) << "after a run that was killed at operation " << n;
    EXPECT_EQ(Read("bulletin.ans"), new_bulletin) << "after a run that was killed at operation " << n;
    EXPECT_EQ(Files(), (std::vector<std::string>{"VELMOX.INI", "bulletin.ans", "sorvik.log"})) << n;
    if (!killed) break;
  }
}

// What the BBS wrote to the old log in the moment of the rename, when it
// cannot be added to the new log, goes to a rescue file that nothing removes:
// a SIGTERM at any step of its writing leaves it with what it got.
class RescueTest : public test::ScratchDirectoryTest {
 protected:
  static inline const std::string kLate = Log({Header("12-24-26", "09:00", "HUB2")});

  // Runs velmox in a child process in the directory: the BBS appends to the
  // log right before its rename, every later write to the new log fails, and
  // SIGTERM comes at the `term_at`-th operation from the rescue file's
  // creation on (0: at the creation itself; -1: never).  True when the
  // signal ended it.
  bool RunChild(int term_at) {
    pid_t pid = ::fork();
    if (pid == 0) {
      if (::chdir(dir_.c_str()) != 0) ::_exit(120);
      InstallSignalHandlers();
      std::unique_ptr<FileSystem> real = MakeRealFileSystem();
      FaultyFileSystem fs(*real);
      // The BBS's line is written from the run's own process.
      fs.set_leases(test::Leases::kPretended);
      bool renamed = false;
      int from_rescue = -1;
      fs.set_hook([&](Operation op, const std::string& path, int) {
        bool rescue = path.find(".velmox-rescue") != std::string::npos;
        if (op == Operation::kCreate && rescue) from_rescue = 0;
        if (from_rescue >= 0 && from_rescue++ == term_at) ::raise(SIGTERM);
        if (op == Operation::kRename && BaseNameOf(path) == "sorvik.log") {
          int fd = ::open("sorvik.log", O_WRONLY | O_APPEND);
          if (fd < 0 || ::write(fd, kLate.data(), kLate.size()) != static_cast<ssize_t>(kLate.size())) ::_exit(121);
          ::close(fd);
          renamed = true;
        } else if (renamed && op == Operation::kWrite && !rescue) {
          throw FileError("write", path, ENOSPC);
        }
      });
      Outcome outcome = RunOn(fs);
      bool told = outcome.errors.find("what the BBS wrote to the old log meanwhile is in ") != std::string::npos;
      ::_exit(outcome.status == 1 && told ? 0 : 122);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) {
      EXPECT_EQ(WTERMSIG(status), SIGTERM);
      return true;
    }
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the run did not fail naming the rescue file (" << term_at << ")";
    return false;
  }
};

// The new log takes what the BBS wrote in the moment of the rename up to a
// file size limit, and a write stops part way there: the rescue file holds
// the rest, so that the new log and the rescue file hold every byte once.
TEST_F(RescueTest, ACopyThatFailsPartWayLeavesEachByteInTheLogOrTheRescueFileOnce) {
  auto [new_bulletin, new_log] = Reference(true);
  std::string late;
  for (int n = 0; n < 6; ++n) late += Log({Header("12-24-26", "09:" + std::to_string(10 + n), "HUB2")});
  Write("VELMOX.INI", Ini(true));
  Write("sorvik.log", kLog);
  Write("bulletin.ans", kOldBulletin);
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir_.c_str()) != 0) ::_exit(120);
    ::signal(SIGXFSZ, SIG_IGN);
    std::unique_ptr<FileSystem> real = MakeRealFileSystem();
    FaultyFileSystem fs(*real);
    // The BBS's lines are written from the run's own process.
    fs.set_leases(test::Leases::kPretended);
    fs.set_hook([&](Operation op, const std::string& path, int) {
      if (op != Operation::kRename || BaseNameOf(path) != "sorvik.log") return;
      int fd = ::open("sorvik.log", O_WRONLY | O_APPEND);
      if (fd < 0 || ::write(fd, late.data(), late.size()) != static_cast<ssize_t>(late.size())) ::_exit(121);
      ::close(fd);
      // Room for 100 of those bytes in the new log.
      struct stat condensed;
      if (::stat("VELMOX.TMP", &condensed) != 0) ::_exit(122);
      rlimit limit{static_cast<rlim_t>(condensed.st_size) + 100, RLIM_INFINITY};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(123);
    });
    Outcome outcome = RunOn(fs);
    const std::string says =
        "Error: the log sorvik.log was condensed, but cannot write sorvik.log: File too large; "
        "what the BBS wrote to the old log meanwhile is in ";
    ::_exit(outcome.status == 1 && outcome.errors.rfind(says, 0) == 0 ? 0 : 124);
  }
  int status = -1;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::string log = Read("sorvik.log"), rescue = Read("sorvik.log.velmox-rescue");
  ASSERT_EQ(log.substr(0, new_log.size()), new_log);
  EXPECT_EQ(log.size(), new_log.size() + 100);
  EXPECT_EQ(log.substr(new_log.size()) + rescue, late);
}

TEST_F(RescueTest, ASigtermAtAnyStepLeavesTheRescueFileWithWhatItGot) {
  auto [new_bulletin, new_log] = Reference(true);
  enum Planted { kNothing, kRegularFile, kLink };
  for (Planted planted : {kNothing, kRegularFile, kLink}) {
    const std::string rescue = planted == kNothing ? "sorvik.log.velmox-rescue" : "sorvik.log.velmox-rescue.1";
    int signals = 0;
    test::LoopBound bound("the run ends before step k", 2000);
    for (int k = 0; bound.Another(); ++k) {
      Empty();
      Write("VELMOX.INI", Ini(true));
      Write("sorvik.log", kLog);
      Write("bulletin.ans", kOldBulletin);
      Write("victim", "precious");
      if (planted == kRegularFile) Write("sorvik.log.velmox-rescue", "planted");
      if (planted == kLink) std::filesystem::create_symlink(dir_ / "victim", dir_ / "sorvik.log.velmox-rescue");
      bool ended = RunChild(k);
      std::string where = "planted " + std::to_string(planted) + ", SIGTERM at step " + std::to_string(k);
      EXPECT_EQ(Read("sorvik.log"), new_log) << where;
      EXPECT_EQ(Read("victim"), "precious") << where;
      if (planted == kRegularFile) {
        EXPECT_EQ(Read("sorvik.log.velmox-rescue"), "planted") << where;
      } else if (planted == kLink) {
        EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "sorvik.log.velmox-rescue")) << where;
      }
      std::vector<std::string> expected{"VELMOX.INI", "bulletin.ans", "sorvik.log"};
      if (planted != kNothing) expected.push_back("sorvik.log.velmox-rescue");
      // A signal while the old log is followed waits until what it holds
      // is kept: the rescue file has every byte, and stays.
      expected.push_back(rescue);
      EXPECT_EQ(Read(rescue), kLate) << where;
      expected.push_back("victim");
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(Files(), expected) << where;
      if (!ended) break;
      ++signals;
    }
    EXPECT_GT(signals, 4) << planted;
  }
}

}  // namespace
}  // namespace velmox
