// Programs that open the log for writing while a run replaces it (the disk
// seam's hook holds the run at a step until the program waits on the run's
// lease): what they write reaches the new log in the order they wrote it, a
// writer of the old file is followed into the new one, and one that still
// holds it when the time is up is named.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include "driver/velmox.h"
#include "support/faulty_file_system.h"
#include "support/holding_process.h"
#include "support/log_lines.h"
#include "support/process.h"
#include "support/scratch_directory.h"
#include "support/transcript.h"

namespace velmox {
namespace {

using test::Detail;
using test::Header;
using test::Log;
using test::Operation;

const std::string kLog = Log({Header("12-24-26", "10:00", "HUB1"), Detail("4"), Header("12-24-26", "12:00", "HUB1")});
const std::string kLine = Log({Detail("9")});

// A mailer that opens `path` for writing, writes `line` and closes it
// again, or `holds` it until it is let go; gives whether its open waits on
// the run's lease (or, where no lease stands in its way, whether it wrote),
// so that the run goes on only then.
enum class Meets { kALease, kNoLease };
bool StartMailer(std::optional<test::HoldingProcess>& mailer, const std::string& path, bool holds = false,
                 const std::string& line = kLine, Meets meets = Meets::kALease, const std::string& name = "bbsmailer") {
  mailer.emplace(name, [path, line] {
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
    return fd >= 0 && ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  });
  if (meets == Meets::kNoLease) {
    if (!mailer->Ready()) return false;
  } else if (!test::WaitsOnALease(mailer->pid())) {
    return false;
  }
  if (!holds) mailer->LetGo();
  return true;
}

// The descriptor this process holds on the file that had the name `path`
// before another was renamed over it, as /proc/self/fd/<n>.
std::string OldFileOf(const std::filesystem::path& path) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    std::filesystem::path target = std::filesystem::read_symlink(entry.path(), error);
    if (!error && target.string() == path.string() + " (deleted)") return entry.path().string();
  }
  return "";
}

class LateWriterTest : public test::ScratchDirectoryTest {
 protected:
  void SetUp() override {
    ScratchDirectoryTest::SetUp();
    before_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    Write("VELMOX.INI",
          "[Config]\r\nLogFile=sorvik.log\r\nOutputFile=bulletin.ans\r\n[Options]\r\nCondenseLog=Yes\r\n");
    Write("sorvik.log", kLog);
  }
  void TearDown() override {
    std::filesystem::current_path(before_);
    ScratchDirectoryTest::TearDown();
  }

  // A run on the real disk with its leases; `at_lease(n, renamed)` is
  // called before the n-th use of a lease after the rename (`renamed`) or
  // before it, and `before` before every operation.  Its clock, once the
  // log was replaced, is `later` ahead at every look.
  int Run(const std::function<void(int, bool)>& at_lease,
          const std::function<void(Operation, const std::string&)>& before = {},
          std::chrono::seconds later = std::chrono::seconds(0)) {
    std::unique_ptr<FileSystem> real = MakeRealFileSystem();
    test::FaultyFileSystem fs(*real);
    fs.set_leases(test::Leases::kPassed);
    int leases = 0;
    bool renamed = false;
    fs.set_hook([&](Operation op, const std::string& path, int) {
      if (op == Operation::kRename && path == "sorvik.log") {
        renamed = true;
        leases = 0;
      }
      if (op == Operation::kLease) at_lease(++leases, renamed);
      if (before) before(op, path);
    });
    int looks = 0;
    fs.set_now([&] { return std::chrono::steady_clock::now() + (renamed ? later * ++looks : later * 0); });
    test::TranscriptConsole console;
    std::ostringstream errors;
    int status = RunVelmox({}, fs, console.console(), errors);
    rows_ = console.Text();
    errors_ = errors.str();
    return status;
  }

  std::filesystem::path before_;
  std::string rows_, errors_;
};

// A BBS that opens the log for each line: one line's open comes while the
// run holds its leases, right before the rename, and gets the old file; the
// next line's, by name after the rename, waits until that line is in the
// new log, and follows it there.
TEST_F(LateWriterTest, ALineOpenedWhileTheRunHoldsItsLeasesComesBeforeTheNextOneInTheNewLog) {
  const std::string next = Log({Detail("7")});
  std::optional<test::HoldingProcess> late, by_name;
  int status = Run(
      [&](int n, bool renamed) {
        if (renamed && n == 1) {
          ASSERT_TRUE(StartMailer(by_name, (dir_ / "sorvik.log").string(), false, next));
        }
      },
      [&](Operation op, const std::string& path) {
        if (op == Operation::kRename && path == "sorvik.log" && !late) {
          ASSERT_TRUE(StartMailer(late, (dir_ / "sorvik.log").string()));
        }
      });
  ASSERT_TRUE(late && by_name);
  EXPECT_EQ(late->Wait(), 0);
  EXPECT_EQ(by_name->Wait(), 0);
  EXPECT_EQ(status, 0) << rows_ << errors_;
  EXPECT_TRUE(rows_.ends_with("Condensing log file ... done.\n")) << rows_;
  std::string log = Read("sorvik.log");
  EXPECT_TRUE(log.starts_with("; Velmox")) << log;
  EXPECT_TRUE(log.ends_with(Log({Header("12-24-26", "12:00", "HUB1")}) + kLine + next)) << log;
  EXPECT_EQ(Files(), (std::vector<std::string>{"VELMOX.INI", "bulletin.ans", "sorvik.log"}));
}

// A DOS mailer writes its line where the log's 0x1A stands and ends the
// file with a new 0x1A: open, write, close.
std::function<bool()> WritesOverTheCtrlZ(const std::string& path, const std::string& line) {
  return [path, line] {
    int fd = ::open(path.c_str(), O_RDWR);
    if (fd < 0) return false;
    off_t end = ::lseek(fd, 0, SEEK_END);
    char last = 0;
    if (end <= 0 || ::pread(fd, &last, 1, end - 1) != 1 || last != '\x1a') return false;
    const std::string bytes = line + "\x1a";
    bool wrote = ::pwrite(fd, bytes.data(), bytes.size(), end - 1) == static_cast<ssize_t>(bytes.size());
    return ::close(fd) == 0 && wrote;
  };
}

// A DOS mailer appends twice over the 0x1A that ends the log: once after the
// scan (its line and 0x1A reach the new log with the catch-up), and once
// with its open waiting on the run's lease, so that it writes over that 0x1A
// in the old file after the rename.  The 0x1A the new log took along must
// not stay in front of the second line: a later scan would end there.
TEST_F(LateWriterTest, ADosMailerThatWritesOverTheCtrlZTwiceHasBothLinesInTheNewLog) {
  Write("sorvik.log", kLog + "\x1a");
  const std::string first = Log({Detail("5")}), second = Log({Detail("6")});
  std::optional<test::HoldingProcess> after_scan, late;
  int status = Run([](int, bool) {},
                   [&](Operation op, const std::string& path) {
                     if (op == Operation::kLease && !after_scan) {
                       after_scan.emplace("bbsmailer", WritesOverTheCtrlZ((dir_ / "sorvik.log").string(), first));
                       ASSERT_TRUE(after_scan->Ready());
                       after_scan->LetGo();
                       ASSERT_EQ(after_scan->Wait(), 0);
                     }
                     if (op == Operation::kRename && path == "sorvik.log" && !late) {
                       late.emplace("bbsmailer", WritesOverTheCtrlZ((dir_ / "sorvik.log").string(), second));
                       ASSERT_TRUE(test::WaitsOnALease(late->pid()));
                       late->LetGo();
                     }
                   });
  ASSERT_TRUE(late);
  EXPECT_EQ(late->Wait(), 0);
  EXPECT_EQ(status, 0) << rows_ << errors_;
  std::string log = Read("sorvik.log");
  EXPECT_TRUE(log.starts_with("; Velmox")) << log;
  const std::string tail = Log({Header("12-24-26", "12:00", "HUB1")}) + first + second;
  EXPECT_TRUE(log.ends_with(tail) || log.ends_with(tail + "\x1a")) << log;
  EXPECT_EQ(log.find('\x1a'), log.ends_with("\x1a") ? log.size() - 1 : std::string::npos) << log;
}

// Another account that may read the log (mode 0644) opens VELMOX.TMP as
// soon as it can, right before the run takes its lease on the new log: it
// must not be able to, or every run would leave the log as it is.
TEST_F(LateWriterTest, AnotherAccountCannotOpenTheNewLogBeforeTheRunLeasesIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to start a process as another account";
  std::filesystem::permissions(dir_, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                         std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                         std::filesystem::perms::others_exec);
  std::filesystem::permissions("sorvik.log", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                                 std::filesystem::perms::group_read |
                                                 std::filesystem::perms::others_read);
  const std::string temporary = (dir_ / "VELMOX.TMP").string();
  std::optional<test::HoldingProcess> other;
  bool opened = false;
  int status = Run([](int, bool) {},
                   [&](Operation op, const std::string& path) {
                     if (op != Operation::kLease || path != "VELMOX.TMP" || other) return;
                     other.emplace("mallory", [temporary] {
                       return ::setgid(65534) == 0 && ::setuid(65534) == 0 &&
                              ::open(temporary.c_str(), O_RDONLY | O_NONBLOCK) >= 0;
                     });
                     opened = other->Ready();
                   });
  ASSERT_TRUE(other);
  other->LetGo();
  other->Wait();
  EXPECT_FALSE(opened) << "another account held the new log open";
  EXPECT_EQ(status, 0) << rows_ << errors_;
  EXPECT_TRUE(rows_.ends_with("Condensing log file ... done.\n")) << rows_ << errors_;
  EXPECT_TRUE(Read("sorvik.log").starts_with("; Velmox"));
}

// The log in a directory only its owner may enter, VELMOX.TMP in a working
// directory others may read: right before the rename, with the run's leases
// held, another account's open of VELMOX.TMP is refused by its permissions,
// not merely kept waiting by the lease (once the lease goes, it would hold
// the log itself).
TEST_F(LateWriterTest, AnAccountThatCannotReadTheLogCannotOpenTheNewLogInTheWorkingDirectory) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to start a process as another account";
  namespace stdfs = std::filesystem;
  stdfs::permissions(dir_, stdfs::perms::owner_all | stdfs::perms::group_read | stdfs::perms::group_exec |
                               stdfs::perms::others_read | stdfs::perms::others_exec);
  stdfs::create_directory("private");
  stdfs::permissions("private", stdfs::perms::owner_all);
  stdfs::rename("sorvik.log", "private/sorvik.log");
  stdfs::permissions("private/sorvik.log", stdfs::perms::owner_read | stdfs::perms::owner_write |
                                               stdfs::perms::group_read | stdfs::perms::others_read);
  Write("VELMOX.INI",
        "[Config]\r\nLogFile=private/sorvik.log\r\nOutputFile=bulletin.ans\r\n[Options]\r\nCondenseLog=Yes\r\n");
  const std::string temporary = (dir_ / "VELMOX.TMP").string();
  std::optional<test::HoldingProcess> other;
  bool refused = false;
  int status = Run([](int, bool) {},
                   [&](Operation op, const std::string& path) {
                     if (op != Operation::kRename || !path.ends_with("sorvik.log") || other) return;
                     other.emplace("mallory", [temporary] {
                       if (::setgid(65534) != 0 || ::setuid(65534) != 0) return false;
                       return ::open(temporary.c_str(), O_RDONLY | O_NONBLOCK) < 0 && errno == EACCES;
                     });
                     refused = other->Ready();
                   });
  ASSERT_TRUE(other) << rows_ << errors_;
  other->LetGo();
  other->Wait();
  EXPECT_TRUE(refused) << "another account could open VELMOX.TMP, which holds the log's lines";
  EXPECT_EQ(status, 0) << rows_ << errors_;
}

// A program that holds the log open for writing when the run looks: the
// log is left as it is.
TEST_F(LateWriterTest, AWriterThatHoldsTheLogOpenLeavesItAsItIs) {
  std::optional<test::HoldingProcess> mailer;
  mailer.emplace("bbsmailer", test::Opens((dir_ / "sorvik.log").string(), O_WRONLY | O_APPEND));
  ASSERT_TRUE(mailer->Ready());
  int status = Run([](int, bool) {});
  mailer->LetGo();
  EXPECT_EQ(mailer->Wait(), 0);
  EXPECT_EQ(status, 0) << rows_ << errors_;
  std::string rows = rows_;
  std::erase(rows, '\n');
  EXPECT_NE(rows.find("Condensing log file ... the log is open in bbsmailer (process "), std::string::npos) << rows_;
  EXPECT_EQ(Read("sorvik.log"), kLog);
  EXPECT_EQ(Files(), (std::vector<std::string>{"VELMOX.INI", "bulletin.ans", "sorvik.log"}));
}

// The writer opened the old log in the moment of the rename (through the
// run's own descriptor of it, the one way to reach that file by then).
TEST_F(LateWriterTest, AWriterOfTheReplacedLogIsFollowedIntoTheNewOneUntilItClosesIt) {
  std::optional<test::HoldingProcess> mailer;
  int status = Run([&](int, bool renamed) {
    if (!renamed || mailer) return;
    ASSERT_TRUE(StartMailer(mailer, OldFileOf(dir_ / "sorvik.log"), false, kLine, Meets::kNoLease));
  });
  ASSERT_TRUE(mailer);
  EXPECT_EQ(mailer->Wait(), 0);
  EXPECT_EQ(status, 0) << rows_ << errors_;
  EXPECT_TRUE(rows_.ends_with("Condensing log file ... done.\n")) << rows_;
  std::string log = Read("sorvik.log");
  EXPECT_TRUE(log.starts_with("; Velmox")) << log;
  EXPECT_TRUE(log.ends_with(Log({Header("12-24-26", "12:00", "HUB1")}) + kLine)) << log;
  EXPECT_EQ(Files(), (std::vector<std::string>{"VELMOX.INI", "bulletin.ans", "sorvik.log"}));
}

// The follow's time limit, through the run's clock: past it at its first
// look, the writer still holding the old file is named.
TEST_F(LateWriterTest, AWriterThatStillHoldsTheReplacedLogWhenTheTimeIsUpIsNamed) {
  std::optional<test::HoldingProcess> mailer;
  int status = Run(
      [&](int, bool renamed) {
        if (!renamed || mailer) return;
        // Its name is its account's text: shown escaped, never as commands.
        ASSERT_TRUE(StartMailer(mailer, OldFileOf(dir_ / "sorvik.log"), /*holds=*/true, kLine, Meets::kNoLease,
                                "bbs\x1b[2Jmail"));
      },
      {}, std::chrono::seconds(11));
  ASSERT_TRUE(mailer);
  mailer->LetGo();
  EXPECT_EQ(mailer->Wait(), 0);
  EXPECT_EQ(status, 1) << rows_ << errors_;
  EXPECT_EQ(errors_, "Error: the log sorvik.log was condensed, but bbs\\x1B[2Jmail (process " +
                         std::to_string(mailer->pid()) +
                         ") still writes to the replaced file; what it writes from now on is not in the log\n");
  std::string log = Read("sorvik.log");
  EXPECT_TRUE(log.ends_with(kLine)) << "what it wrote while it was followed is in the new log:\n" << log;
}

// The log is empty when the run finds it, and a program opens it for writing
// between the run's look and the deletion: the program's line stays.
TEST_F(LateWriterTest, AnEmptyLogThatAProgramOpensRightBeforeItsDeletionIsKept) {
  Write("sorvik.log", "");
  std::optional<test::HoldingProcess> mailer;
  bool seen = false;
  int status = Run([&](int, bool) {},
                   [&](Operation op, const std::string& path) {
                     // The last look before the deletion, with the lease held.
                     if (op != Operation::kLength || path != "sorvik.log" || seen) return;
                     seen = true;
                     ASSERT_TRUE(StartMailer(mailer, (dir_ / "sorvik.log").string()));
                   });
  ASSERT_TRUE(mailer);
  EXPECT_EQ(mailer->Wait(), 0);
  EXPECT_EQ(status, 0) << rows_ << errors_;
  EXPECT_EQ(Read("sorvik.log"), kLine);
}

// A file of the kernel's own reports a length of 0 whatever it holds: it is
// no log, and it is never deleted.
TEST_F(LateWriterTest, APseudoFileIsNotALogAndIsNotDeleted) {
  Write("VELMOX.INI", "[Config]\r\nLogFile=/proc/self/mem\r\nOutputFile=bulletin.ans\r\n");
  EXPECT_EQ(Run([](int, bool) {}), 1);
  EXPECT_NE(rows_.find("Error: Log file /proc/self/mem does not exist."), std::string::npos) << rows_;
  EXPECT_EQ(errors_.find("deleted"), std::string::npos) << errors_;
  EXPECT_NE(errors_.find("not a regular file"), std::string::npos) << errors_;
  EXPECT_TRUE(std::filesystem::exists("/proc/self/mem"));
}

}  // namespace
}  // namespace velmox
