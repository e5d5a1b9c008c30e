// The real velmox binary on a live, shared system: runs that overlap, links
// planted by another account, the BBS's own account, links and devices,
// signals and limits.  Tests that need root skip with a message elsewhere.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/held_run.h"
#include "support/log_lines.h"
#include "support/loop_bound.h"
#include "support/process.h"
#include "support/sanitizers.h"
#include "support/scratch_directory.h"
#include "support/test_ini.h"

namespace {

namespace fs = std::filesystem;

using velmox::test::At;
using velmox::test::AtOperation;
using velmox::test::Detail;
using velmox::test::Header;
using velmox::test::HeldRun;
using velmox::test::Log;
using velmox::test::Operation;
using velmox::test::Process;
using velmox::test::ProcessOutcome;
using velmox::test::ReadWholeFile;
using velmox::test::WriteWholeFile;

std::string Ini(const std::string& log, const std::string& bulletin) {
  return velmox::test::TestIni().Log(log).Bulletin(bulletin).Hubs({"NORTHHUB", "DOSNET"}).Text();
}

// A log of `runs` runs of one hub, 61 minutes apart, all but the last
// finished; with many runs, large enough that a run of velmox takes a while.
std::string BigLog(int runs, const std::string& hub) {
  std::string log;
  for (int r = 0; r < runs; ++r) {
    int minutes = 61 * r;
    char date[16], time[16];
    std::snprintf(date, sizeof date, "12-%02d-26", 1 + minutes / 1440 % 28);
    std::snprintf(time, sizeof time, "%02d:%02d", minutes / 60 % 24, minutes % 60);
    log += Log({Header(date, time, hub), Detail("3"), Detail("4"), Header(date, time, hub, true), Detail("1")});
  }
  return log;
}

bool IsRoot() { return ::geteuid() == 0; }

class LiveSystemTest : public velmox::test::ScratchDirectoryTest {
 protected:
  ProcessOutcome RunIn(const fs::path& dir, const std::vector<std::string>& arguments = {}) {
    return Process(VELMOX_BINARY, dir, arguments).Wait();
  }
  ProcessOutcome Run(const std::vector<std::string>& arguments = {}) { return RunIn(dir_, arguments); }

  // The log and bulletin that clean runs leave, one after another.
  std::pair<std::string, std::string> CleanRuns(const std::string& ini_name, const std::string& ini,
                                                const std::string& log_name, const std::string& log,
                                                const std::string& bulletin_name) {
    fs::path clean = dir_ / "clean";
    fs::create_directory(clean);
    WriteWholeFile(clean / ini_name, ini);
    WriteWholeFile(clean / log_name, log);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(RunIn(clean, {ini_name}).status, 0);
    auto result = std::make_pair(ReadWholeFile(clean / log_name), ReadWholeFile(clean / bulletin_name));
    fs::remove_all(clean);
    return result;
  }
};

bool RefusedAsBusy(const ProcessOutcome& run) {
  return run.status == 1 && run.out.find("\nError: another Velmox run is using ") != std::string::npos &&
         run.err.empty();
}

TEST_F(LiveSystemTest, OverlappingRunsInOneDirectoryNeverMixTheirFiles) {
  const std::string log_a = BigLog(6000, "NORTHHUB"), log_b = BigLog(6000, "DOSNET");
  auto [clean_log_a, clean_bulletin_a] = CleanRuns("a.ini", Ini("a.log", "a.pcb"), "a.log", log_a, "a.pcb");
  auto [clean_log_b, clean_bulletin_b] = CleanRuns("b.ini", Ini("b.log", "b.pcb"), "b.log", log_b, "b.pcb");
  int refused = 0;
  for (int trial = 0; trial < 24; ++trial) {
    // Even trials: one INI run twice, as cron and a sysop would; odd ones:
    // two INIs with two logs, as two networks at the same cron minute.
    bool same = trial % 2 == 0;
    WriteWholeFile(dir_ / "a.ini", Ini("a.log", "a.pcb"));
    WriteWholeFile(dir_ / "b.ini", Ini("b.log", "b.pcb"));
    WriteWholeFile(dir_ / "a.log", log_a);
    WriteWholeFile(dir_ / "b.log", log_b);
    // The first run held at one of its steps once it has its lock, a later
    // one each trial, while the second runs from start to end.
    int locked_at = 0;
    HeldRun first(dir_, {"a.ini"}, [&, trial](Operation operation, const std::string&, int number) {
      if (operation == Operation::kLock && locked_at == 0) locked_at = number;
      return locked_at > 0 && number == locked_at + 1 + trial / 2 * 4;
    });
    bool held = first.Held();
    ProcessOutcome second = Run({same ? "a.ini" : "b.ini"});
    if (held) first.Release();
    for (ProcessOutcome run : {first.Wait(), second}) {
      EXPECT_TRUE(run.status == 0 || RefusedAsBusy(run)) << "trial " << trial << ": " << run.out << run.err;
      refused += RefusedAsBusy(run);
    }
    // One more run of each, and everything is as clean runs leave it.
    EXPECT_EQ(Run({"a.ini"}).status, 0);
    EXPECT_EQ(Run({"b.ini"}).status, 0);
    EXPECT_EQ(ReadWholeFile(dir_ / "a.log"), clean_log_a) << "trial " << trial;
    EXPECT_EQ(ReadWholeFile(dir_ / "b.log"), clean_log_b) << "trial " << trial;
    EXPECT_EQ(ReadWholeFile(dir_ / "a.pcb"), clean_bulletin_a) << "trial " << trial;
    EXPECT_EQ(ReadWholeFile(dir_ / "b.pcb"), clean_bulletin_b) << "trial " << trial;
    EXPECT_FALSE(fs::exists(dir_ / "VELMOX.TMP"));
  }
  EXPECT_GT(refused, 0) << "the second run never met the first one's locks";
}

// Two cron runs that overlap: the second goes from start to end while the
// first stands at one of its steps before it has locked the directories, a
// later step each trial; the first then finds the condensed log and the new
// bulletin and goes on with them.  Once the first holds its locks, the
// second is refused and the trials end.
TEST_F(LiveSystemTest, ARunOvertakenBeforeItsLockFindsItsFilesAgain) {
  const std::string log_a = BigLog(600, "NORTHHUB"), log_b = BigLog(600, "DOSNET");
  auto [clean_log_a, clean_bulletin_a] = CleanRuns("a.ini", Ini("a.log", "a.pcb"), "a.log", log_a, "a.pcb");
  auto [clean_log_b, clean_bulletin_b] = CleanRuns("b.ini", Ini("b.log", "b.pcb"), "b.log", log_b, "b.pcb");
  for (auto [same, bulletin_there] : {std::pair{true, false}, {true, true}, {false, true}}) {
    bool refused = false;
    for (int step = 1; !refused && step < 1000; ++step) {
      SCOPED_TRACE(std::string(same ? "one INI" : "two INIs") + (bulletin_there ? ", a bulletin there" : "") +
                   ", held at step " + std::to_string(step));
      WriteWholeFile(dir_ / "a.ini", Ini("a.log", "a.pcb"));
      WriteWholeFile(dir_ / "b.ini", Ini("b.log", "b.pcb"));
      WriteWholeFile(dir_ / "a.log", log_a);
      WriteWholeFile(dir_ / "b.log", log_b);
      fs::remove(dir_ / "a.pcb");
      fs::remove(dir_ / "b.pcb");
      if (bulletin_there) WriteWholeFile(dir_ / "a.pcb", "yesterday's");
      HeldRun first(dir_, {"a.ini"}, AtOperation(step));
      ASSERT_TRUE(first.Held());
      ProcessOutcome second = Run({same ? "a.ini" : "b.ini"});
      refused = RefusedAsBusy(second);
      EXPECT_TRUE(refused || second.status == 0) << second.out << second.err;
      ProcessOutcome overtaken = first.Wait();
      EXPECT_EQ(overtaken.status, 0) << overtaken.out << overtaken.err;
      EXPECT_EQ(overtaken.err, "");
      if (same && !refused) {
        // Two runs, one after the other.
        EXPECT_EQ(ReadWholeFile(dir_ / "a.log"), clean_log_a);
        EXPECT_EQ(ReadWholeFile(dir_ / "a.pcb"), clean_bulletin_a);
      } else {
        EXPECT_EQ(Run({"a.ini"}).status, 0);
        EXPECT_EQ(Run({"b.ini"}).status, 0);
        EXPECT_EQ(ReadWholeFile(dir_ / "a.log"), clean_log_a);
        EXPECT_EQ(ReadWholeFile(dir_ / "b.log"), clean_log_b);
        EXPECT_EQ(ReadWholeFile(dir_ / "a.pcb"), clean_bulletin_a);
        EXPECT_EQ(ReadWholeFile(dir_ / "b.pcb"), clean_bulletin_b);
      }
      EXPECT_FALSE(fs::exists(dir_ / "VELMOX.TMP"));
    }
    EXPECT_TRUE(refused) << "the first run never reached its lock";
  }
}

TEST_F(LiveSystemTest, ALinkPlantedAtATemporaryNameNeverReachesItsTarget) {
  const std::string log = BigLog(3, "NORTHHUB");
  fs::path victim = dir_ / "victim";
  for (const char* name :
       {"VELMOX.TMP", "bulletin.pcb.velmox-new", "sorvik.log.velmox-new", "sorvik.log.velmox-rescue"}) {
    WriteWholeFile(dir_ / "VELMOX.INI", Ini("sorvik.log", "bulletin.pcb"));
    WriteWholeFile(dir_ / "sorvik.log", log);
    WriteWholeFile(victim, "precious");
    fs::permissions(victim, fs::perms(0600));
    fs::create_symlink(victim, dir_ / name);
    ProcessOutcome run = Run();
    EXPECT_EQ(ReadWholeFile(victim), "precious") << name;
    EXPECT_EQ(fs::status(victim).permissions(), fs::perms(0600)) << name;
    EXPECT_TRUE(fs::is_symlink(dir_ / name) || !fs::exists(fs::symlink_status(dir_ / name))) << name;
    if (run.status != 0) {
      EXPECT_EQ(run.err, std::string("Error: cannot create ") + name + ": it exists and is not a regular file\n");
      EXPECT_EQ(ReadWholeFile(dir_ / "sorvik.log"), log) << name;
    }
    fs::remove(dir_ / name);
  }
}

TEST_F(LiveSystemTest, RunAsRootTheBbssFilesKeepTheirOwnerGroupModeAndAttributes) {
  if (!IsRoot()) GTEST_SKIP() << "needs root, to give files to another account";
  WriteWholeFile(dir_ / "VELMOX.INI", Ini("sorvik.log", "bulletin.pcb"));
  WriteWholeFile(dir_ / "sorvik.log", BigLog(3, "NORTHHUB"));
  WriteWholeFile(dir_ / "bulletin.pcb", "old");
  bool attributes = true;
  for (const char* name : {"sorvik.log", "bulletin.pcb"}) {
    fs::path path = dir_ / name;
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    fs::permissions(path, fs::perms(0640));
    attributes = attributes && ::setxattr(path.c_str(), "user.bbs", name, std::strlen(name), 0) == 0;
  }
  ProcessOutcome run = Run();
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char* name : {"sorvik.log", "bulletin.pcb"}) {
    fs::path path = dir_ / name;
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u) << name;
    EXPECT_EQ(st.st_gid, 65534u) << name;
    EXPECT_EQ(st.st_mode & 07777, 0640u) << name;
    if (attributes) {
      char value[64] = {};
      ASSERT_GT(::getxattr(path.c_str(), "user.bbs", value, sizeof value), 0) << name;
      EXPECT_STREQ(value, name);
    }
  }
  EXPECT_NE(ReadWholeFile(dir_ / "sorvik.log").find("> 12-01-26 00:00 NORTHHUB"), std::string::npos);
  if (!attributes) GTEST_SKIP() << "this file system keeps no user extended attributes; owner and mode checked";
}

// The names of a file's extended attributes, sorted; "(none)" when the file
// system keeps none.
std::vector<std::string> AttributeNames(const fs::path& path) {
  char names[4096];
  ssize_t size = ::listxattr(path.c_str(), names, sizeof names);
  if (size < 0) return {"(none)"};
  std::vector<std::string> list;
  for (const char* name = names; name < names + size; name += std::strlen(name) + 1) list.emplace_back(name);
  std::sort(list.begin(), list.end());
  return list;
}

// A POSIX ACL as its extended attribute holds it: the version, then each
// entry's tag, permissions and account.
std::string Acl(std::initializer_list<std::array<std::uint32_t, 3>> entries) {
  std::string value;
  auto put = [&](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) value += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  put(2, 4);  // POSIX_ACL_XATTR_VERSION
  for (const auto& [tag, perm, id] : entries) {
    put(tag, 2);
    put(perm, 2);
    put(id, 4);
  }
  return value;
}

// A default ACL of the log's directory names another account: files created
// there take it, but the replaced log and bulletin carry exactly what the
// old ones did, so that account reads them no more than before.
TEST_F(LiveSystemTest, TheReplacedFilesCarryNoAclTheOldOnesLacked) {
  constexpr std::uint32_t kUserObj = 1, kUser = 2, kGroupObj = 4, kMask = 0x10, kOther = 0x20;
  const std::string acl = Acl({{kUserObj, 6, 0xFFFFFFFF},
                               {kUser, 6, 65534},
                               {kGroupObj, 4, 0xFFFFFFFF},
                               {kMask, 6, 0xFFFFFFFF},
                               {kOther, 0, 0xFFFFFFFF}});
  if (::setxattr(dir_.c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) != 0) {
    GTEST_SKIP() << "this file system keeps no ACLs: " << std::strerror(errno);
  }
  WriteWholeFile(dir_ / "VELMOX.INI", Ini("sorvik.log", "bulletin.pcb"));
  fs::permissions(dir_ / "VELMOX.INI", fs::perms(0600));
  for (const char* name : {"sorvik.log", "bulletin.pcb"}) {
    WriteWholeFile(dir_ / name, name == std::string("sorvik.log") ? BigLog(3, "NORTHHUB") : "old");
    ::removexattr((dir_ / name).c_str(), "system.posix_acl_access");  // as the BBS made them, before the ACL
    fs::permissions(dir_ / name, fs::perms(0640));
  }
  // A file made there now takes the ACL.
  WriteWholeFile(dir_ / "probe", "");
  ASSERT_EQ(AttributeNames(dir_ / "probe"), std::vector<std::string>{"system.posix_acl_access"});
  fs::remove(dir_ / "probe");
  const std::vector<std::string> before = AttributeNames(dir_ / "sorvik.log");
  ProcessOutcome run = Run();
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  ASSERT_NE(ReadWholeFile(dir_ / "sorvik.log").find("> 12-01-26 00:00 NORTHHUB"), std::string::npos);
  for (const char* name : {"sorvik.log", "bulletin.pcb"}) {
    EXPECT_EQ(AttributeNames(dir_ / name), before) << name;
    struct stat st;
    ASSERT_EQ(::stat((dir_ / name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << name;
  }
}

// The log ends in a stretch of NULs that the file system keeps as a hole
// (as a crash leaves it), in the run still open: condensing keeps it a hole,
// also when the condensed log is copied from another file system.
TEST_F(LiveSystemTest, AHoleInTheOpenRunStaysAHole) {
  constexpr off_t kHole = 256 << 20;
  const std::string text = BigLog(3, "NORTHHUB");
  struct stat here, shm;
  const bool other = ::stat(dir_.c_str(), &here) == 0 && ::stat("/dev/shm", &shm) == 0 && here.st_dev != shm.st_dev &&
                     ::access("/dev/shm", W_OK) == 0;
  std::string pattern = "/dev/shm/velmox-hole-XXXXXX";
  if (other) {
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  }
  for (const fs::path& where : {dir_, other ? fs::path(pattern) : fs::path()}) {
    if (where.empty()) continue;
    const fs::path log_path = where / "sorvik.log";
    WriteWholeFile(dir_ / "VELMOX.INI", Ini(log_path.string(), "bulletin.pcb"));
    WriteWholeFile(log_path, text);
    ASSERT_EQ(::truncate(log_path.c_str(), static_cast<off_t>(text.size()) + kHole), 0);
    struct stat before;
    ASSERT_EQ(::stat(log_path.c_str(), &before), 0);
    if (before.st_blocks * 512 >= kHole) continue;  // this file system keeps no holes
    ProcessOutcome run = Run();
    ASSERT_EQ(run.status, 0) << where << ": " << run.out << run.err;
    struct stat after;
    ASSERT_EQ(::stat(log_path.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << where << ": the log was condensed";
    EXPECT_LE(after.st_blocks * 512, before.st_blocks * 512 + before.st_blksize)
        << where << ": the log took " << before.st_blocks * 512 << " bytes of disk before and " << after.st_blocks * 512
        << " after";
    // The open run and the NULs after it, as the log had them.
    const std::string open_run = Log({Header("12-01-26", "02:02", "NORTHHUB")});
    std::ifstream log(log_path, std::ios::binary);
    std::string head(4096, '\0');
    log.read(head.data(), static_cast<std::streamsize>(head.size()));
    ASSERT_NE(head.find(open_run), std::string::npos) << where;
    EXPECT_EQ(after.st_size, static_cast<off_t>(head.find(open_run) + (text.size() - text.rfind(open_run))) + kHole)
        << where;
  }
  if (other) fs::remove_all(pattern);
}

TEST_F(LiveSystemTest, LinksIntoAnotherFileSystemStayLinksAndTheirTargetsAreBroughtUpToDate) {
  struct stat here, shm;
  if (::stat(dir_.c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev ||
      ::access("/dev/shm", W_OK) != 0) {
    GTEST_SKIP() << "no second writable file system at /dev/shm";
  }
  std::string pattern = "/dev/shm/velmox-links-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  fs::path there = pattern;
  const std::string log = BigLog(3, "NORTHHUB");
  WriteWholeFile(there / "real.log", log);
  WriteWholeFile(there / "real.pcb", "old");
  fs::create_symlink(there / "real.log", dir_ / "sorvik.log");
  fs::create_symlink(there / "real.pcb", dir_ / "bulletin.pcb");
  WriteWholeFile(dir_ / "VELMOX.INI", Ini("sorvik.log", "bulletin.pcb"));
  ProcessOutcome run = Run();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::is_symlink(dir_ / "sorvik.log"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "bulletin.pcb"));
  EXPECT_NE(ReadWholeFile(there / "real.log").find("> 12-01-26 00:00 NORTHHUB"), std::string::npos);
  EXPECT_NE(ReadWholeFile(there / "real.pcb"), "old");
  std::vector<std::string> beside;
  for (const auto& entry : fs::directory_iterator(there)) beside.push_back(entry.path().filename());
  std::sort(beside.begin(), beside.end());
  EXPECT_EQ(beside, (std::vector<std::string>{"real.log", "real.pcb"}));
  EXPECT_EQ(Files(), (std::vector<std::string>{"VELMOX.INI", "bulletin.pcb", "sorvik.log"}));
  fs::remove_all(there);
}

TEST_F(LiveSystemTest, ADeviceAsTheBulletinIsWrittenIntoAndStaysADevice) {
  if (!IsRoot()) GTEST_SKIP() << "needs root, to make a device node";
  fs::path device = dir_ / "null";
  ASSERT_EQ(::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  WriteWholeFile(dir_ / "VELMOX.INI", Ini("sorvik.log", "null"));
  WriteWholeFile(dir_ / "sorvik.log", BigLog(3, "NORTHHUB"));
  ProcessOutcome run = Run();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::is_character_file(fs::symlink_status(device)));
  EXPECT_EQ(Files(), (std::vector<std::string>{"VELMOX.INI", "null", "sorvik.log"}));
}

TEST_F(LiveSystemTest, AClosedPipeOrAFileSizeLimitIsAFailureLikeAnyOtherOrNoneAtAll) {
  const std::string log = BigLog(300, "NORTHHUB");
  WriteWholeFile(dir_ / "VELMOX.INI", Ini("sorvik.log", "bulletin.pcb"));
  WriteWholeFile(dir_ / "sorvik.log", log);
  // Standard output a pipe that nobody reads: the console is ignored, the
  // run completes.
  ProcessOutcome piped = Process(VELMOX_BINARY, dir_, {}, [] {
                           int ends[2];
                           if (::pipe(ends) != 0) ::_exit(126);
                           ::close(ends[0]);
                           ::dup2(ends[1], 1);
                         }).Wait();
  EXPECT_EQ(piped.status, 0) << "signal " << piped.signal;
  EXPECT_NE(ReadWholeFile(dir_ / "sorvik.log"), log);

  WriteWholeFile(dir_ / "sorvik.log", log);
  fs::remove(dir_ / "bulletin.pcb");
  ProcessOutcome limited = Process(VELMOX_BINARY, dir_, {}, [] {
                             struct rlimit limit {
                               1000, 1000
                             };
                             ::setrlimit(RLIMIT_FSIZE, &limit);
                           }).Wait();
  EXPECT_EQ(limited.status, 1) << "signal " << limited.signal;
  EXPECT_EQ(limited.err.rfind("Error: cannot write ", 0), 0u) << limited.err;
  EXPECT_NE(limited.err.find(": File too large\n"), std::string::npos) << limited.err;
  EXPECT_EQ(ReadWholeFile(dir_ / "sorvik.log"), log);
  EXPECT_FALSE(fs::exists(dir_ / "bulletin.pcb.velmox-new"));
}

TEST_F(LiveSystemTest, AHangupEndsTheRunWithoutLeavingItsTemporaryFiles) {
  WriteWholeFile(dir_ / "VELMOX.INI", Ini("sorvik.log", "bulletin.pcb"));
  WriteWholeFile(dir_ / "sorvik.log", BigLog(3, "NORTHHUB"));
  // Held as it writes the bulletin: VELMOX.TMP and the bulletin's temporary
  // file are both there.
  HeldRun run(dir_, {}, At(Operation::kWrite, "bulletin.pcb.velmox-new"));
  ASSERT_TRUE(run.Held());
  EXPECT_TRUE(fs::exists(dir_ / "VELMOX.TMP"));
  EXPECT_TRUE(fs::exists(dir_ / "bulletin.pcb.velmox-new"));
  ::kill(run.pid(), SIGHUP);
  ProcessOutcome outcome = run.Wait();
  EXPECT_EQ(outcome.signal, SIGHUP);
  EXPECT_EQ(Files(), (std::vector<std::string>{"VELMOX.INI", "sorvik.log"}));
}

// A log the system refuses for a reason other than "no such file" keeps
// that reason on the cause line; the console message stays the one for a
// missing log.
TEST_F(LiveSystemTest, ALogRefusedForAnotherReasonIsNamedWithThatReason) {
  WriteWholeFile(dir_ / "notes.txt", "not a directory");
  const struct {
    std::string log;
    std::string reason;
  } cases[] = {
      {"notes.txt/sorvik.log", "Not a directory"},
      {std::string(300, 'L') + ".log", "File name too long"},
      {"missing.log", ""},
  };
  for (const auto& c : cases) {
    WriteWholeFile(dir_ / "VELMOX.INI", "[Config]\r\nLogFile=" + c.log + "\r\nOutputFile=bulletin.pcb\r\n");
    ProcessOutcome run = Run();
    EXPECT_EQ(run.status, 1) << c.log;
    EXPECT_NE(run.out.find(" does not exist."), std::string::npos) << run.out;
    std::string cause = c.reason.empty() ? "the log does not exist" : "the log cannot be found: " + c.reason;
    EXPECT_EQ(run.err, "velmox: " + c.log + ": " + cause + " (looked for in " + dir_.string() + ")\n");
  }
}

// A signal removes the run's temporary file in the directory the run holds,
// never by its name: once the bulletin's directory has been swapped for a
// link to another one, the file of that name there is left alone.
TEST_F(LiveSystemTest, ASignalRemovesTheRunsOwnTemporaryFileNotOneWhereItsNameNowLeads) {
  fs::create_directory(dir_ / "pub");
  fs::create_directory(dir_ / "elsewhere");
  WriteWholeFile(dir_ / "elsewhere" / "bulletin.pcb.velmox-new", "another file of that name");
  WriteWholeFile(dir_ / "VELMOX.INI", Ini("sorvik.log", "pub/bulletin.pcb"));
  WriteWholeFile(dir_ / "sorvik.log", BigLog(3, "NORTHHUB"));
  HeldRun run(dir_, {}, At(Operation::kWrite, "bulletin.pcb.velmox-new"));
  ASSERT_TRUE(run.Held());
  ASSERT_TRUE(fs::exists(dir_ / "pub" / "bulletin.pcb.velmox-new"));
  fs::rename(dir_ / "pub", dir_ / "pub.found");
  fs::create_directory_symlink(dir_ / "elsewhere", dir_ / "pub");
  ::kill(run.pid(), SIGTERM);
  ProcessOutcome outcome = run.Wait();
  EXPECT_EQ(outcome.signal, SIGTERM);
  EXPECT_EQ(ReadWholeFile(dir_ / "elsewhere" / "bulletin.pcb.velmox-new"), "another file of that name");
  EXPECT_FALSE(fs::exists(dir_ / "pub.found" / "bulletin.pcb.velmox-new")) << "the run's own temporary file stayed";
  EXPECT_FALSE(fs::exists(dir_ / "VELMOX.TMP"));
}

// An ending signal at any step of a condensing run, the steps where the
// signals are held off included: the run ends by that signal and leaves no
// temporary file, and the log and the bulletin are each either as they were
// or as a clean run leaves them, never anything between.
TEST_F(LiveSystemTest, AnEndingSignalAtAnyStepLeavesNoTemporaryFileAndEveryFileWhole) {
  const std::string ini = Ini("sorvik.log", "bulletin.pcb"), log = BigLog(3, "NORTHHUB");
  const std::string first_bulletin = [&] {
    WriteWholeFile(dir_ / "VELMOX.INI", ini);
    WriteWholeFile(dir_ / "sorvik.log", log);
    EXPECT_EQ(Run().status, 0);
    std::string made = ReadWholeFile(dir_ / "bulletin.pcb");
    fs::remove(dir_ / "bulletin.pcb");
    return made;
  }();
  const std::string first_log = ReadWholeFile(dir_ / "sorvik.log");
  int steps = 0;
  velmox::test::LoopBound bound("the run ends before step n", 2000);
  for (int step = 1; bound.Another(); ++step) {
    WriteWholeFile(dir_ / "sorvik.log", log);
    fs::remove(dir_ / "bulletin.pcb");
    const int signal_number = std::vector<int>{SIGTERM, SIGINT, SIGHUP}[static_cast<std::size_t>(step % 3)];
    HeldRun run(dir_, {}, velmox::test::AtOperation(step));
    if (!run.Held()) break;
    ++steps;
    ::kill(run.pid(), signal_number);
    ProcessOutcome outcome = run.Wait();
    const std::string where = "signal " + std::to_string(signal_number) + " at step " + std::to_string(step);
    EXPECT_EQ(outcome.signal, signal_number) << where << ": " << outcome.err;
    const std::vector<std::string> files = Files();
    for (const std::string& name : files) {
      EXPECT_TRUE(name == "VELMOX.INI" || name == "sorvik.log" || name == "bulletin.pcb") << where << ": " << name;
    }
    const std::string now = ReadWholeFile(dir_ / "sorvik.log");
    EXPECT_TRUE(now == log || now == first_log) << where << ": the log is neither old nor condensed";
    if (fs::exists(dir_ / "bulletin.pcb")) {
      EXPECT_EQ(ReadWholeFile(dir_ / "bulletin.pcb"), first_bulletin) << where;
    }
  }
  EXPECT_GT(steps, 20);
}

TEST_F(LiveSystemTest, RunningOutOfMemoryEndsWithAClearMessage) {
#ifdef VELMOX_ASAN
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit leaves";
#endif
  if (const char* why = velmox::test::AddressSpaceCannotBeLimited()) GTEST_SKIP() << why;
  // The log's name itself is larger than the memory the run may have.
  WriteWholeFile(dir_ / "VELMOX.INI", "[Config]\r\nLogFile=" + std::string(300 << 20, 'x') + "\r\n");
  ProcessOutcome run = Process(VELMOX_BINARY, dir_, {}, [] { velmox::test::LimitAddressSpace(200 << 20); }).Wait();
  EXPECT_EQ(run.status, 1) << "signal " << run.signal;
  EXPECT_EQ(run.err, "Error: out of memory\n");
}

}  // namespace
