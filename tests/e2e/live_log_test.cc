// The real velmox binary and the log's bytes while other programs write it:
// a BBS that appends a line at a time during condensing runs, and a program
// that holds the log open.  Every line written must be there exactly once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/held_run.h"
#include "support/holding_process.h"
#include "support/log_lines.h"
#include "support/log_runs.h"
#include "support/log_writer.h"
#include "support/loop_bound.h"
#include "support/process.h"
#include "support/scratch_directory.h"
#include "support/test_ini.h"

namespace {

namespace fs = std::filesystem;

using velmox::test::AtOperation;
using velmox::test::Detail;
using velmox::test::Header;
using velmox::test::HeldRun;
using velmox::test::Log;
using velmox::test::LogWriter;
using velmox::test::Process;
using velmox::test::ProcessOutcome;
using velmox::test::ReadWholeFile;
using velmox::test::WriteWholeFile;

const std::string kIni = velmox::test::TestIni().Text();

// A log of `runs` finished runs and one still open at its end, so that what
// is appended during a run stays as it was written.
std::string BigLog(int runs) {
  std::string log;
  for (int r = 0; r <= runs; ++r) {
    char date[16], time[16];
    std::snprintf(date, sizeof date, "12-%02d-26", 1 + r / 24 % 28);
    std::snprintf(time, sizeof time, "%02d:00", r % 24);
    log += Log({Header(date, time, "NORTHHUB"), Detail("3"), Detail("4")});
    if (r < runs) log += Log({Header(date, time, "NORTHHUB", true), Detail("1")});
  }
  return log;
}

// The comment line that carries number n.
std::string Numbered(int n) { return "; " + std::to_string(n) + "\r\n"; }

// The numbers of the comment lines in `text`, in order.
std::vector<int> NumbersIn(const std::string& text) {
  std::vector<int> numbers;
  for (std::size_t at = 0; (at = text.find("; ", at)) != std::string::npos; at += 2) {
    if (at > 0 && text[at - 1] != '\n') continue;
    std::size_t end = text.find("\r\n", at);
    std::string digits = text.substr(at + 2, end - at - 2);
    if (!digits.empty() && std::all_of(digits.begin(), digits.end(), ::isdigit)) numbers.push_back(std::stoi(digits));
  }
  return numbers;
}

// Lines that stand behind a line with a higher number.
int OutOfOrder(const std::vector<int>& numbers) {
  int count = 0, highest = -1;
  for (int n : numbers) {
    if (n < highest) ++count;
    highest = std::max(highest, n);
  }
  return count;
}

class LiveLogTest : public velmox::test::ScratchDirectoryTest {
 protected:
  ProcessOutcome Run(const std::string& binary = VELMOX_BINARY) { return Process(binary, dir_, {}).Wait(); }

  // The log, and every rescue file beside it, in that order.
  std::string LogAndRescues() const {
    std::string all = Read("sorvik.log");
    for (const std::string& name : Files()) {
      if (name.rfind("sorvik.log.velmox-rescue", 0) == 0) all += Read(name);
    }
    return all;
  }

  void HeldOpen(bool as_nobody);
};

TEST_F(LiveLogTest, LinesAppendedDuringCondensingRunsAreKeptOnceEach) {
#ifdef VELMOX_TESTS_UNDER_QEMU
  GTEST_SKIP() << "under qemu-user the emulated writer holds the log open in most runs, so too few of them condense "
                  "for the test to tell anything";
#endif
  const std::string log = BigLog(120000);
  const int kRuns = 30;
  int out_of_order = 0, lines = 0, rescued = 0, held_open = 0;
  for (int run = 0; run < kRuns; ++run) {
    Empty();
    Write("VELMOX.INI", kIni);
    Write("sorvik.log", log);
    LogWriter::Options bbs;
    bbs.line = Numbered;
    LogWriter writer(dir_ / "sorvik.log", bbs);
    ASSERT_TRUE(writer.WaitFor(1));
    ProcessOutcome outcome = Run();
    int written = writer.Stop();
    ASSERT_GT(written, 0);
    EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
    std::string all = LogAndRescues();
    std::vector<int> numbers = NumbersIn(all);
    std::vector<int> sorted = numbers;
    std::sort(sorted.begin(), sorted.end());
    std::vector<int> expected(static_cast<std::size_t>(written));
    for (int n = 0; n < written; ++n) expected[static_cast<std::size_t>(n)] = n;
    EXPECT_EQ(sorted, expected) << "run " << run << ": every line written once, no other";
    // The BBS may be caught with the log open, between its open and close:
    // then the log is left as it is.
    if (outcome.out.find("the log is open in ") != std::string::npos) {
      ++held_open;
      EXPECT_EQ(all.rfind(log, 0), 0u) << "run " << run << ": the log is as it was, the lines after it";
    } else {
      EXPECT_EQ(all.find(log.substr(log.size() / 2)), std::string::npos) << "run " << run << ": the log was condensed";
    }
    out_of_order += OutOfOrder(numbers);
    lines += written;
    std::vector<std::string> files = Files();
    auto rescue = [](const std::string& name) { return name.rfind("sorvik.log.velmox-rescue", 0) == 0; };
    rescued += std::count_if(files.begin(), files.end(), rescue) > 0;
    files.erase(std::remove_if(files.begin(), files.end(), rescue), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"VELMOX.INI", "bulletin.pcb", "sorvik.log"})) << "run " << run;
  }
  // How many runs meet the BBS between its open and close depends on how the
  // machine schedules the two (under load or a sanitizer, most of them);
  // ALineAppendedAtAnyStepOfACondensingRunIsKeptOnce holds condensing runs
  // at each step.  Here it is enough that some run condensed.
  EXPECT_LT(held_open, kRuns) << "the log was seen open in every run; the test condensed nothing";
  RecordProperty("lines", lines);
  RecordProperty("out_of_order", out_of_order);
  std::fprintf(stderr,
               "%d condensing runs, %d lines appended meanwhile, %d out of order, %d runs with a rescue file, %d with "
               "the log seen open\n",
               kRuns, lines, out_of_order, rescued, held_open);
}

// The n-th line of mail sessions as a BBS writes them: each session is a
// header for its hub and the imported count, then a header of the same hub
// and minute exporting and the exported count.
std::string SessionLine(int n) {
  const int session = n / 4;
  char date[16], time[16];
  std::snprintf(date, sizeof date, "01-%02d-27", 1 + session / 1440 % 28);
  std::snprintf(time, sizeof time, "%02d:%02d", session / 60 % 24, session % 60);
  const std::string hub = "HUB" + std::to_string(session % 3);
  switch (n % 4) {
    case 0: return Log({Header(date, time, hub)});
    case 1: return Log({Detail(std::to_string(session % 7 + 1))});
    case 2: return Log({Header(date, time, hub, true)});
    default: return Log({Detail(std::to_string(session % 5 + 2))});
  }
}

// A BBS that writes fast, opening the log for each line (a whole line in one
// write, or in two), while velmox condenses it again and again: the runs a
// scan finds afterwards are the runs of the sessions written, in the order
// written, with their counts; and every run says so, status 0.
TEST_F(LiveLogTest, ABbsThatOpensTheLogForEachLineKeepsEverySessionWhole) {
#ifdef VELMOX_TESTS_UNDER_QEMU
  GTEST_SKIP() << "under qemu-user the emulated writer holds the log open in most runs, so too few of them condense "
                  "for the test to tell anything";
#endif
  const std::string log = BigLog(60000);
  const std::int16_t max_time = 60;  // the INI's default
  for (bool in_two_writes : {false, true}) {
    SCOPED_TRACE(in_two_writes ? "each line in two writes" : "each line in one write");
    Empty();
    Write("VELMOX.INI", kIni);
    Write("sorvik.log", log);
    LogWriter::Options bbs;
    bbs.line = SessionLine;
    bbs.interval = std::chrono::microseconds(300);
    bbs.in_two_writes = in_two_writes;
    LogWriter writer(dir_ / "sorvik.log", bbs);
    ASSERT_TRUE(writer.WaitFor(1));
    int condensed = 0;
    for (int run = 0; run < 8; ++run) {
      ProcessOutcome outcome = Run();
      EXPECT_EQ(outcome.status, 0) << "run " << run << ": " << outcome.out << outcome.err;
      condensed += outcome.out.find("Condensing log file ... done.") != std::string::npos;
    }
    const int written = writer.Stop();
    ASSERT_GT(written, 0);
    std::string sessions;
    for (int n = 0; n < written; ++n) sessions += SessionLine(n);
    EXPECT_EQ(velmox::test::RunsFound(LogAndRescues(), max_time), velmox::test::RunsFound(log + sessions, max_time));
    EXPECT_GT(condensed, 0) << "no run condensed the log";
    std::fprintf(stderr, "%s: %d lines, %d of 8 runs condensed, the BBS's longest open %lld us\n",
                 in_two_writes ? "two writes a line" : "one write a line", written, condensed,
                 static_cast<long long>(writer.longest_open().count()));
  }
}

// The BBS appends a line (opening the log, writing, closing it again) while
// the run stands at each of its steps in turn: before it finds the log, as
// it scans it, right before and right after the rename, ...  Each line is
// there once, in the log or in a rescue file.
TEST_F(LiveLogTest, ALineAppendedAtAnyStepOfACondensingRunIsKeptOnce) {
  const std::string log = BigLog(3);
  velmox::test::LoopBound bound("the run ends before step n", 1000);
  for (int step = 1; bound.Another(); ++step) {
    Empty();
    Write("VELMOX.INI", kIni);
    Write("sorvik.log", log);
    HeldRun run(dir_, {}, AtOperation(step));
    bool held = run.Held();
    // Appended by another process, whose open may wait on the run's lease
    // until the run goes on.
    std::optional<velmox::test::HoldingProcess> appender;
    if (held) {
      const std::string line = Numbered(step), path = (dir_ / "sorvik.log").string();
      appender.emplace("bbsmailer", [line, path] {
        int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
        return fd >= 0 && ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) &&
               ::close(fd) == 0;
      });
      appender->LetGo();
      velmox::test::WaitsOnALease(appender->pid());
    }
    ProcessOutcome outcome = run.Wait();
    if (appender) {
      EXPECT_EQ(appender->Wait(), 0) << "step " << step;
    }
    EXPECT_EQ(outcome.status, 0) << "step " << step << ": " << outcome.out << outcome.err;
    if (!held) break;
    EXPECT_EQ(NumbersIn(LogAndRescues()), std::vector<int>{step}) << "step " << step;
    EXPECT_NE(Read("sorvik.log").find("> 12-01-26 00:00 NORTHHUB"), std::string::npos) << "step " << step;
    ASSERT_LT(step, 1000) << "the run never ends";
  }
}

bool IsRoot() { return ::geteuid() == 0; }

// A header line the mailer writes, told apart by its time.
std::string MailerHeader(int n) {
  char time[16];
  std::snprintf(time, sizeof time, "%02d:%02d", n / 60 % 24, n % 60);
  return Log({Header("12-24-26", time, "NORTHHUB")});
}

// Whether every one of the mailer's first `count` lines is in `text`, once.
bool HoldsEachOnce(const std::string& text, int count) {
  for (int n = 0; n < count; ++n) {
    std::string line = MailerHeader(n);
    std::size_t at = text.find(line);
    if (at == std::string::npos || text.find(line, at + 1) != std::string::npos) return false;
  }
  return true;
}

// A mailer that holds the log open and appends a header line every few
// ms, as uid 65534 or as the running account, while velmox and velmox-check
// run: the log is left as it is, with every line the mailer wrote.
void LiveLogTest::HeldOpen(bool as_nobody) {
  const std::string log = BigLog(3);
  Write("VELMOX.INI", kIni);
  Write("sorvik.log", log);
  std::string clean_rows = Run().out;
  ASSERT_TRUE(clean_rows.ends_with("Condensing log file ... done.\n")) << clean_rows;
  clean_rows.resize(clean_rows.size() - std::string("done.\n").size());
  const char* what = as_nobody ? "a mailer of another account" : "a mailer of the running account";
  Empty();
  Write("VELMOX.INI", kIni);
  Write("sorvik.log", log);
  if (as_nobody) {
    // The mailer must reach its log: the directory searchable, the log its own.
    fs::permissions(dir_, fs::perms(0755));
    ASSERT_EQ(::chown((dir_ / "sorvik.log").c_str(), 65534, 65534), 0);
  }
  LogWriter::Options mailer;
  mailer.line = MailerHeader;
  mailer.interval = std::chrono::milliseconds(3);
  mailer.reopen = false;
  mailer.name = "bbsmailer";
  if (as_nobody) {
    mailer.in_child = [] {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(125);
    };
  }
  LogWriter writer(dir_ / "sorvik.log", mailer);
  ASSERT_TRUE(writer.WaitFor(1)) << what;
  const std::string pid = std::to_string(writer.pid());
  ProcessOutcome run = Run();
  ProcessOutcome check = Run(VELMOX_CHECK_BINARY);
  int written = writer.Stop();
  ASSERT_GT(written, 0) << what;
  EXPECT_EQ(run.status, 0) << what << ": " << run.out << run.err;
  std::string now = Read("sorvik.log");
  EXPECT_EQ(now.rfind(log, 0), 0u) << what << ": the log is as it was, the mailer's lines after it";
  EXPECT_TRUE(HoldsEachOnce(now.substr(log.size()), written)) << what;
  EXPECT_EQ(now.size(), log.size() + static_cast<std::size_t>(written) * MailerHeader(0).size()) << what;
  // The rows a run without the mailer shows, but the last: the console
  // puts what does not fit on the row on the next one.
  EXPECT_EQ(run.out, clean_rows + "the log is open in bbsmailer\n (process " + pid + "); log left as it is.\n") << what;
  EXPECT_EQ(run.err, "velmox: sorvik.log is open in bbsmailer (process " + pid +
                         "), which would go on writing into the replaced log; the log is left as it is. Run Velmox "
                         "when the BBS has closed its log, as in its nightly event.\n")
      << what;
  EXPECT_EQ(check.status, 0) << what << ": " << check.out << check.err;
  EXPECT_NE((check.out + check.err).find("the log is open in bbsmailer (process " + pid + ")"), std::string::npos)
      << what << ":\n"
      << check.out << check.err;
  EXPECT_EQ(Files(), (std::vector<std::string>{"VELMOX.INI", "bulletin.pcb", "sorvik.log"})) << what;
}

TEST_F(LiveLogTest, ALogThatAProgramHoldsOpenForWritingIsLeftAsItIs) { HeldOpen(false); }

TEST_F(LiveLogTest, RunAsRootALogThatAnotherAccountHoldsOpenIsLeftAsItIs) {
  if (!IsRoot()) GTEST_SKIP() << "needs root, to run the mailer as uid 65534";
  HeldOpen(true);
}

TEST_F(LiveLogTest, AReaderOrAWriterThatHasClosedTheLogDoesNotKeepItFromBeingCondensed) {
  const std::string log = BigLog(3);
  for (bool reader : {true, false}) {
    Empty();
    Write("VELMOX.INI", kIni);
    Write("sorvik.log", log);
    int fd = -1;
    if (reader) {
      fd = ::open((dir_ / "sorvik.log").c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
    } else {
      LogWriter::Options mailer;
      mailer.line = MailerHeader;
      mailer.reopen = false;
      LogWriter writer(dir_ / "sorvik.log", mailer);
      ASSERT_TRUE(writer.WaitFor(3));
      ASSERT_GT(writer.Stop(), 0);
    }
    std::string before = Read("sorvik.log");
    ProcessOutcome run = Run();
    if (fd >= 0) ::close(fd);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "") << reader;
    EXPECT_NE(run.out.find("Condensing log file ... done."), std::string::npos) << run.out;
    std::string now = Read("sorvik.log");
    EXPECT_NE(now, before) << reader;
    EXPECT_NE(now.find("> 12-01-26 00:00 NORTHHUB"), std::string::npos) << now;
  }
}

}  // namespace

namespace {

// A step of a run: its `n`-th use of a lease after the log was renamed.
HeldRun::Step AtTheFollowsLease(int n) {
  return [renamed = false, leases = 0, n](velmox::test::Operation op, const std::string& path, int) mutable {
    if (op == velmox::test::Operation::kRename && path.ends_with("sorvik.log")) renamed = true;
    return renamed && op == velmox::test::Operation::kLease && ++leases == n;
  };
}

// While a run holds the new log's lease (the old log renamed away, its
// follow not yet done), every program of Velmox that reads the log waits,
// as the BBS does, and then reads the new log: none calls it missing.
TEST_F(LiveLogTest, VelmoxItsCheckAndItsReportWaitForTheNewLogWhileARunHoldsIt) {
  struct Reader {
    const char* name;
    std::string binary;
    bool meets_the_locks;  // it may then find the first run still holding them
  };
  const Reader readers[] = {
      {"velmox-check", VELMOX_CHECK_BINARY, true},
      {"velmox-report", VELMOX_REPORT_BINARY, false},
      {"a second velmox run", VELMOX_BINARY, true},
  };
  for (const Reader& reader : readers) {
    SCOPED_TRACE(reader.name);
    Empty();
    Write("VELMOX.INI", kIni);
    Write("sorvik.log", BigLog(3));
    HeldRun run(dir_, {}, AtTheFollowsLease(1));
    ASSERT_TRUE(run.Held());
    Process other(reader.binary, dir_, {});
    EXPECT_TRUE(velmox::test::WaitsOnALease(other.pid())) << "its open of the log did not wait";
    ProcessOutcome first = run.Wait();
    ProcessOutcome second = other.Wait();
    EXPECT_EQ(first.status, 0) << first.out << first.err;
    const std::string said = second.out + second.err;
    const bool locked = said.find("another Velmox run is using") != std::string::npos;
    EXPECT_TRUE(second.status == 0 || (reader.meets_the_locks && locked)) << said;
    for (const char* wrong : {"does not exist", "cannot be read", "cannot open", "Resource temporarily"}) {
      EXPECT_EQ(said.find(wrong), std::string::npos) << said;
    }
    EXPECT_NE(Read("sorvik.log").find("> 12-01-26 00:00 NORTHHUB"), std::string::npos);
  }
}

// SIGTERM while the run follows a late writer of the old log: what the old
// file holds by then is in the new log, the writer still holding it is
// named, and the run ends as the signal would, leaving nothing behind.
TEST_F(LiveLogTest, ASignalWhileALateWriterIsFollowedKeepsWhatItWroteAndNamesIt) {
  Write("VELMOX.INI", kIni);
  Write("sorvik.log", BigLog(3));
  HeldRun run(dir_, {}, velmox::test::At(velmox::test::Operation::kRename, "sorvik.log"));
  ASSERT_TRUE(run.Held());
  // Its open waits on the run's read lease, and gets the old file.
  velmox::test::HoldingProcess writer("bbsmailer",
                                      velmox::test::Opens((dir_ / "sorvik.log").string(), O_WRONLY | O_APPEND));
  ASSERT_TRUE(velmox::test::WaitsOnALease(writer.pid()));
  ASSERT_EQ(::kill(run.pid(), SIGTERM), 0);
  run.Release();
  ASSERT_TRUE(writer.Ready());
  ProcessOutcome outcome = run.Wait();
  writer.LetGo();
  EXPECT_EQ(writer.Wait(), 0);
  EXPECT_EQ(outcome.signal, SIGTERM) << outcome.out << outcome.err;
  EXPECT_EQ(outcome.err, "velmox: the log sorvik.log was condensed, but bbsmailer (process " +
                             std::to_string(writer.pid()) +
                             ") still writes to the replaced file; what it writes from now on is not in the log\n");
  EXPECT_NE(Read("sorvik.log").find("> 12-01-26 00:00 NORTHHUB"), std::string::npos);
  EXPECT_EQ(Files(), (std::vector<std::string>{"VELMOX.INI", "bulletin.pcb", "sorvik.log"}));
}

// Ctrl-Z at the terminal while the run holds its leases: a stopped run
// would keep every open of the log waiting for the kernel's
// lease-break-time (45 s by default).  The run may stop, but only once it
// has let its leases go.
TEST_F(LiveLogTest, ARunStoppedFromTheTerminalHoldsNoLease) {
  Write("VELMOX.INI", kIni);
  Write("sorvik.log", BigLog(3));
  HeldRun run(dir_, {}, velmox::test::At(velmox::test::Operation::kRename, "sorvik.log"));
  ASSERT_TRUE(run.Held());
  ASSERT_EQ(::kill(run.pid(), SIGTSTP), 0);
  run.Release();
  siginfo_t state{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(run.pid()), &state, WSTOPPED | WEXITED | WNOWAIT), 0);
  if (state.si_code == CLD_STOPPED) {
    // Where it stands now, a BBS's open goes through at once.
    int fd = ::open((dir_ / "sorvik.log").c_str(), O_WRONLY | O_APPEND | O_NONBLOCK);
    const int error = errno;
    if (fd >= 0) ::close(fd);
    ::kill(run.pid(), SIGCONT);
    EXPECT_GE(fd, 0) << "stopped with a lease on the log: " << std::strerror(error);
  }
  ProcessOutcome outcome = run.Wait();
  EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
  EXPECT_TRUE(outcome.out.ends_with("Condensing log file ... done.\n")) << outcome.out;
}

// The log on a bind mount of the disk VELMOX.TMP is on (the same st_dev,
// another mount): the copy beside the log is made, whole, before the run
// takes any lease, so the BBS's opens wait for the catch-up alone.
TEST_F(LiveLogTest, OnABindMountTheCopyBesideTheLogIsMadeBeforeAnyLease) {
  if (!velmox::test::CanMakeAMountNamespace()) {
    GTEST_SKIP() << "needs root outside a chroot, to bind-mount a directory in a mount namespace of its own";
  }
  fs::create_directories(dir_ / "logs");
  fs::create_directories(dir_ / "mnt");
  Write("VELMOX.INI", velmox::test::TestIni().Log("mnt/sorvik.log").Text());
  WriteWholeFile(dir_ / "logs/sorvik.log", BigLog(3));
  const std::string logs = (dir_ / "logs").string(), mnt = (dir_ / "mnt").string();
  auto bound = [logs, mnt] {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(logs.c_str(), mnt.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      ::_exit(125);
    }
  };
  {
    // Told by its mount, not by a rename that failed: VELMOX.TMP is never
    // leased.
    HeldRun never(dir_, {}, velmox::test::At(velmox::test::Operation::kLease, "VELMOX.TMP"), bound);
    EXPECT_FALSE(never.Held());
    EXPECT_EQ(never.Wait().status, 0);
    WriteWholeFile(dir_ / "logs/sorvik.log", BigLog(3));
  }
  HeldRun run(dir_, {}, velmox::test::At(velmox::test::Operation::kLease, "sorvik.log.velmox-new"), bound);
  ASSERT_TRUE(run.Held()) << "no lease was taken on the copy beside the log";
  const std::string copy = ReadWholeFile(dir_ / "logs/sorvik.log.velmox-new");
  ProcessOutcome outcome = run.Wait();
  EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
  EXPECT_TRUE(outcome.out.ends_with("Condensing log file ... done.\n")) << outcome.out;
  EXPECT_EQ(ReadWholeFile(dir_ / "logs/sorvik.log"), copy) << "the copy was whole before the lease";
  EXPECT_FALSE(fs::exists(dir_ / "logs/sorvik.log.velmox-new"));
  EXPECT_FALSE(fs::exists(dir_ / "VELMOX.TMP"));
}

// The log a file bind-mounted at its name, as a container is given one
// file of the host: no rename can replace a mount point.  velmox-check
// foretells what velmox then does, and the log stays as it was.
TEST_F(LiveLogTest, ALogThatIsAMountPointIsForetoldByTheCheckAndLeftAsItIs) {
  if (!velmox::test::CanMakeAMountNamespace()) {
    GTEST_SKIP() << "needs root outside a chroot, to bind-mount a file in a mount namespace of its own";
  }
  Write("VELMOX.INI", kIni);
  const std::string log = BigLog(3);
  WriteWholeFile(dir_ / "host.log", log);
  Write("sorvik.log", "");
  const std::string host = (dir_ / "host.log").string(), name = (dir_ / "sorvik.log").string();
  auto bound = [host, name] {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(host.c_str(), name.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      ::_exit(125);
    }
  };
  ProcessOutcome check = Process(VELMOX_CHECK_BINARY, dir_, {}, bound).Wait();
  ProcessOutcome run = Process(VELMOX_BINARY, dir_, {}, bound).Wait();
  ASSERT_NE(check.status, 125);
  ASSERT_NE(run.status, 125);
  const bool check_says_ok = check.out.find(": ok: ") != std::string::npos;
  EXPECT_EQ(check_says_ok, run.status == 0) << check.out << check.err << run.out << run.err;
  EXPECT_EQ(ReadWholeFile(dir_ / "host.log"), log);
  EXPECT_FALSE(fs::exists(dir_ / "VELMOX.TMP"));
}

}  // namespace
