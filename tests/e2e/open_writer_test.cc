// The real velmox against a program that writes the log where a look at
// /proc/<pid>/fd would not see it, and against runs that cannot look at all:
// the log is left as it is, with every line the program wrote.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/log_lines.h"
#include "support/mailer.h"
#include "support/process.h"
#include "support/sanitizers.h"
#include "support/scratch_directory.h"
#include "support/test_ini.h"

namespace {

using velmox::test::Detail;
using velmox::test::Header;
using velmox::test::Log;
using velmox::test::Mailer;
using velmox::test::Process;
using velmox::test::ProcessOutcome;

const std::string kIni = velmox::test::TestIni().Text();
const std::string kLog = Log({Header("12-24-26", "01:00", "NORTHHUB"), Detail("3"),
                              Header("12-24-26", "04:00", "NORTHHUB"), Detail("4")});
const std::string kFirstLine = Log({Header("12-24-26", "05:00", "NORTHHUB")});
const std::string kSecondLine = Log({Detail("7")});

bool IsRoot() { return ::geteuid() == 0; }

// How a run is started: as it is, or without the right to take a lease on
// a file of another account (so that it looks at /proc instead).
struct Start {
  const char* name;
  bool needs_root;
  std::string binary;
  std::vector<std::string> arguments;
  std::function<void()> in_child;
};

void DropLeases() {
  if (::prctl(PR_CAPBSET_DROP, CAP_LEASE, 0, 0, 0) != 0) ::_exit(124);
}

class OpenWriterTest : public velmox::test::ScratchDirectoryTest {
 protected:
  void Prepare(bool bbs_owns_log) {
    Empty();
    Write("VELMOX.INI", kIni);
    Write("sorvik.log", kLog);
    if (bbs_owns_log) {
      ASSERT_EQ(::chown((dir_ / "sorvik.log").c_str(), 65534, 65534), 0);
    }
  }

  // The fewest descriptors a run needs to complete, as found by trying.
  int DescriptorsARunNeeds() {
    for (int limit = 4; limit < 64; ++limit) {
      Prepare(IsRoot());
      ProcessOutcome run = Process(VELMOX_BINARY, dir_, {}, [limit] {
                             rlimit r{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
                             if (::setrlimit(RLIMIT_NOFILE, &r) != 0) ::_exit(125);
                           }).Wait();
      if (run.status == 0 && run.out.find("Condensing log file ... done.") != std::string::npos) return limit;
    }
    return -1;
  }
};

// Every run is left with the log as it was, the mailer's lines after it.
TEST_F(OpenWriterTest, AWriterTheRunCannotSeeOrALookThatCannotBeMadeLeavesTheLogAsItIs) {
#ifdef VELMOX_TESTS_UNDER_QEMU
  GTEST_SKIP() << "under qemu-user a writer's name in /proc is the emulator's, and the emulator answers reads of "
                  "/proc/self, so a pid namespace does not show as one";
#endif
  const int needs = DescriptorsARunNeeds();
  ASSERT_GT(needs, 0);
  auto limited = [needs] {
    rlimit r{static_cast<rlim_t>(needs), static_cast<rlim_t>(needs)};
    if (::setrlimit(RLIMIT_NOFILE, &r) != 0) ::_exit(125);
  };
  auto without_proc = [] {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::umount2("/proc", MNT_DETACH) != 0) {
      ::_exit(125);
    }
  };
  const bool have_unshare = std::filesystem::exists("/usr/bin/unshare");
  const bool namespaces = velmox::test::CanMakeAMountNamespace();
  const std::vector<std::string> in_pid_namespace{"-p", "-f", "--mount-proc", VELMOX_BINARY};
  const Start starts[] = {
      {"a run", false, VELMOX_BINARY, {}, {}},
      {"a run with just the descriptors it needs", false, VELMOX_BINARY, {}, limited},
      {"a run without /proc", true, VELMOX_BINARY, {}, without_proc},
      {"a run in a pid namespace of its own", true, "/usr/bin/unshare", in_pid_namespace, {}},
      {"a run without leases", true, VELMOX_BINARY, {}, DropLeases},
      {"a run without leases, with just the descriptors it needs",
       true,
       VELMOX_BINARY,
       {},
       [limited] {
         DropLeases();
         limited();
       }},
      {"a run without leases or /proc",
       true,
       VELMOX_BINARY,
       {},
       [without_proc] {
         DropLeases();
         without_proc();
       }},
      {"a run without leases in a pid namespace of its own", true, "/usr/bin/unshare", in_pid_namespace, DropLeases},
  };
  int skipped = 0;
  for (const Start& start : starts) {
    if ((start.needs_root && !IsRoot()) || (start.binary == "/usr/bin/unshare" && !have_unshare) ||
        (!namespaces &&
         (start.binary == "/usr/bin/unshare" || std::string(start.name).find("/proc") != std::string::npos))) {
      ++skipped;
      continue;
    }
#ifdef VELMOX_ASAN
    // LeakSanitizer reads the program's threads from /proc as it exits.
    if (std::string(start.name).find("/proc") != std::string::npos) continue;
#endif
    for (Mailer::Kind kind : {Mailer::kProcess, Mailer::kLeaderExited, Mailer::kOwnDescriptorTable}) {
      const std::string what = std::string(start.name) + ", mailer " + std::to_string(kind);
      // The log is another account's, so that only CAP_LEASE gives root a lease on it.
      Prepare(IsRoot());
      Mailer mailer(kind, (dir_ / "sorvik.log").string(), kFirstLine, kSecondLine);
      ASSERT_TRUE(mailer.ok()) << what;
      ProcessOutcome run = Process(start.binary, dir_, start.arguments, start.in_child).Wait();
      ASSERT_TRUE(mailer.WriteSecondLine()) << what;
      // The rows as one text: the console wraps them at column 80.
      std::string rows = run.out;
      std::erase(rows, '\n');
      EXPECT_EQ(run.status, 0) << what << ": " << run.out << run.err;
      EXPECT_NE(rows.find("log left as it is."), std::string::npos) << what << ": " << run.out << run.err;
      EXPECT_EQ(Read("sorvik.log"), kLog + kFirstLine + kSecondLine) << what;
      EXPECT_EQ(Files(), (std::vector<std::string>{"VELMOX.INI", "bulletin.pcb", "sorvik.log"})) << what;
      // Without a lease the BBS's opens cannot be made to wait across the
      // rename: that, not a look at /proc, leaves the log as it is.
      if (std::string(start.name).rfind("a run without leases", 0) == 0) {
        EXPECT_NE(rows.find("cannot keep the BBS's order here (root may take no lease here: no CAP_LEASE); log left "
                            "as it is."),
                  std::string::npos)
            << what << ": " << run.out;
      }
    }
  }
  if (skipped > 0) {
    GTEST_SKIP() << skipped
                 << " kinds of run need root (a namespace, another account's log) or a machine that lets a process "
                    "make a namespace (not a chroot)";
  }
}

}  // namespace
