// velmox-check and velmox agree: on each setup of the check table
// (support/check_cases.h) in a scratch directory, the real velmox-check says
// exactly what it finds, and the real velmox then stops (exit status 1)
// exactly when velmox-check said it would (its status 1, or 2 for an INI
// file it cannot read), naming the cause on standard error.  Warnings, and
// the errors velmox runs through (a misspelt section, a DOS path), never stop
// a run, and a run that would succeed is told so in velmox-check's last line.
// The setups of a log directory that condensing cannot replace the log in
// are run as the account nobody (they skip unless the test runs as root).
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/account.h"
#include "support/check_cases.h"
#include "support/process.h"
#include "support/scratch_directory.h"
#include "support/test_ini.h"

namespace {

namespace fs = std::filesystem;

using velmox::test::CheckCase;
using velmox::test::Process;
using velmox::test::ProcessOutcome;

class AgreementTest : public velmox::test::ScratchDirectoryTest {};

TEST_F(AgreementTest, VelmoxStopsExactlyWhenVelmoxCheckSaysARunCheckFails) {
  for (const CheckCase& c : velmox::test::CheckCases()) {
    SCOPED_TRACE(c.name);
    Empty();
    if (!c.ini.empty()) Write("VELMOX.INI", c.ini);
    Write("sorvik.log", velmox::test::kCleanLog);
    for (const velmox::test::DiskChange& change : c.set_up) velmox::test::Apply(change, dir_);
    ProcessOutcome check = Process(VELMOX_CHECK_BINARY, dir_, {}).Wait();
    std::string wanted;
    for (const std::string& line : c.findings) wanted += (line.rfind("! ", 0) == 0 ? line.substr(2) : line) + "\n";
    std::string out = check.out;
    if (c.status == 0) {
      // What the run would do, as the last line.
      std::size_t ok = out.rfind("VELMOX.INI: ok: velmox would read ");
      ASSERT_NE(ok, std::string::npos) << out;
      EXPECT_EQ(out.find('\n', ok), out.size() - 1) << out;
      out.erase(ok);
    }
    EXPECT_EQ(out, velmox::test::InDirectory(wanted, dir_.string()));
    EXPECT_EQ(check.status, c.status);
    ProcessOutcome run = Process(VELMOX_BINARY, dir_, {}).Wait();
    ASSERT_TRUE(run.status == 0 || run.status == 1) << run.status << "\n" << run.out << run.err;
    EXPECT_EQ(run.status == 1, check.status == 1 || check.status == 2) << run.out << run.err;
    EXPECT_EQ(run.err, velmox::test::InDirectory(c.velmox_errors, dir_.string()));
  }
}

// With condensing on, the log's directory must let the running account
// create and rename there: velmox-check foretells what the night's run meets.
TEST_F(AgreementTest, VelmoxCheckForetellsALogDirectoryTheRunCannotReplaceTheLogIn) {
  if (!velmox::test::IsRoot()) GTEST_SKIP() << "needs root, to run both programs as the account nobody";
  // The log in a directory of root's, `mode`; on another file system than
  // the scratch directory when `elsewhere` is given.
  const auto log_in_roots_directory = [](fs::perms mode, bool log_roots, fs::path elsewhere = {}) {
    return [=](const fs::path& d) {
      fs::path logs = elsewhere.empty() ? d / "logs" : elsewhere;
      fs::create_directories(logs);
      fs::permissions(logs, mode);
      fs::copy_file(d / "sorvik.log", logs / "sorvik.log", fs::copy_options::overwrite_existing);
      fs::remove(d / "sorvik.log");
      if (!log_roots) velmox::test::GiveTo(logs / "sorvik.log");
    };
  };
  const fs::path shm = "/dev/shm/velmox-agreement-" + std::to_string(::getpid());
  const std::string in_logs = velmox::test::TestIni().Log("logs/sorvik.log").Text();
  struct {
    std::string name;
    std::string ini;
    std::function<void(const fs::path&)> set_up;
    std::string findings;
    int status;
  } cases[] = {
      {"a log directory nobody may not write", in_logs, log_in_roots_directory(fs::perms(0755), false),
       "logs/sorvik.log: error: velmox run as nobody may not create and rename files in the log's directory, logs, "
       "so condensing stops there; run velmox as the account that owns that directory, let this account write it, or "
       "set CondenseLog=No\n",
       1},
      {"a log on another file system, in a directory nobody may not write",
       velmox::test::TestIni().Log((shm / "sorvik.log").string()).Text(),
       log_in_roots_directory(fs::perms(0755), false, shm),
       (shm / "sorvik.log").string() +
           ": error: velmox run as nobody may not create and rename files in the log's directory, " + shm.string() +
           " (it lies on another file system than VELMOX.TMP, so velmox makes the condensed log's copy beside it), "
           "so condensing stops there; run velmox as the account that owns that directory, let this account write "
           "it, or set CondenseLog=No\n",
       1},
      // No lease on root's log for nobody: the run leaves the log as it is,
      // so the sticky directory and the owner never stop it.
      {"a sticky log directory, the log root's", in_logs, log_in_roots_directory(fs::perms(01777), true),
       "logs/sorvik.log: warning: condensing would leave the log as it is: velmox cannot keep the BBS's order here "
       "(the log belongs to root, and only its owner or root may lease it); to condense it, run velmox as the log's "
       "owner, or as root\n"
       "VELMOX.INI: ok: velmox would read logs/sorvik.log and write bulletin.pcb\n",
       0},
      {"a log directory nobody may write", in_logs,
       [=](const fs::path& d) {
         log_in_roots_directory(fs::perms(0755), false)(d);
         velmox::test::GiveTo(d / "logs");
       },
       "VELMOX.INI: ok: velmox would read logs/sorvik.log and write bulletin.pcb and condense the log\n", 0},
  };
  fs::permissions(dir_, fs::perms(0755));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Empty();
    fs::remove_all(shm);
    Write("VELMOX.INI", c.ini);
    Write("sorvik.log", velmox::test::kCleanLog);
    for (const fs::path& path : {dir_, dir_ / "VELMOX.INI", dir_ / "sorvik.log"}) velmox::test::GiveTo(path);
    c.set_up(dir_);
    ProcessOutcome check = Process(VELMOX_CHECK_BINARY, dir_, {}, velmox::test::AsAccount()).Wait();
    if (check.status == 127 && check.out.empty()) {
      velmox::test::GiveTo(dir_, 0, 0);
      GTEST_SKIP() << "the account nobody cannot reach " << VELMOX_CHECK_BINARY;
    }
    EXPECT_EQ(check.out, c.findings);
    EXPECT_EQ(check.status, c.status);
    ProcessOutcome run = Process(VELMOX_BINARY, dir_, {}, velmox::test::AsAccount()).Wait();
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    velmox::test::GiveTo(dir_, 0, 0);
  }
  fs::remove_all(shm);
}

}  // namespace
