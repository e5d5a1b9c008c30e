// velmox-check and velmox agree: on each of a dozen setups in a scratch
// directory, the real velmox-check says exactly what it finds, and the real
// velmox then stops (exit status 1) exactly when velmox-check said it would
// (its status 1, or 2 for an INI file it cannot read).  Warnings, and the
// errors velmox runs through (a misspelt section, a DOS path), never stop a
// run.  The setups of a log directory that condensing cannot replace the log
// in are run as the account nobody (they skip unless the test runs as root).
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "support/account.h"
#include "support/log_lines.h"
#include "support/process.h"
#include "support/scratch_directory.h"

namespace {

namespace fs = std::filesystem;

using velmox::test::Detail;
using velmox::test::Header;
using velmox::test::Log;
using velmox::test::Process;
using velmox::test::ProcessOutcome;

const std::string kLog = Log({Header("12-23-26", "02:15", "NORTHHUB"), Detail("5"),
                              Header("12-23-26", "04:00", "NORTHHUB", true), Detail("1")});

std::string Ini(const std::string& config = "LogFile=sorvik.log\r\nOutputFile=bulletin.pcb\r\n",
                const std::string& options = "[Options]\r\nCondenseLog=Yes\r\n") {
  return "[Config]\r\n" + config + "Hub1Token=NORTHHUB\r\n" + options;
}

const std::string kOk = "VELMOX.INI: ok: velmox would read sorvik.log and write bulletin.pcb and condense the log\n";

struct Case {
  std::string name;
  std::string ini;  // empty: no INI file
  std::function<void(const fs::path&)> set_up;
  // velmox-check's whole output ("@" stands for the scratch directory) and
  // its exit status.
  std::string findings;
  int status;
  // Both programs run as the account nobody, which owns the scratch
  // directory, the INI file and the log.
  bool as_nobody = false;
};

class AgreementTest : public velmox::test::ScratchDirectoryTest {};

TEST_F(AgreementTest, VelmoxStopsExactlyWhenVelmoxCheckSaysARunCheckFails) {
  const auto none = [](const fs::path&) {};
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
  const std::vector<Case> cases = {
      {"all well", Ini(), none, kOk, 0},
      {"a warning only", Ini(),
       [](const fs::path& d) { velmox::test::WriteWholeFile(d / "sorvik.log", Log({"; quiet"})); },
       "sorvik.log: warning: no mail run found in the log: the bulletin shows none, and condensing leaves the log as "
       "it is\n" +
           kOk,
       0},
      {"no INI file", "", none, "VELMOX.INI: error: does not exist (looked for in @)\n", 2},
      {"no LogFile", Ini("OutputFile=bulletin.pcb\r\n"), none,
       "VELMOX.INI: error: no LogFile: velmox stops; [Config] has no line that begins with LogFile= and a value; "
       "write LogFile= under [Config], at the very start of a line\n",
       1},
      {"no log", Ini(), [](const fs::path& d) { fs::remove(d / "sorvik.log"); },
       "sorvik.log: error: the log does not exist (looked for in @)\n", 1},
      {"no OutputFile", Ini("LogFile=sorvik.log\r\n"), none,
       "VELMOX.INI: error: no OutputFile: velmox stops; [Config] has no line that begins with OutputFile= and a "
       "value; write OutputFile= under [Config], at the very start of a line\n",
       1},
      {"three files that are two", Ini("LogFile=sorvik.log\r\nOutputFile=sorvik.log\r\n"), none,
       "VELMOX.INI: error: LogFile, OutputFile and VELMOX.TMP must be three different files\n", 1},
      {"a hard-linked bulletin", Ini(),
       [](const fs::path& d) {
         velmox::test::WriteWholeFile(d / "bulletin.pcb", "old");
         fs::create_hard_link(d / "bulletin.pcb", d / "copy.pcb");
       },
       "bulletin.pcb: error: the bulletin has other hard links, so velmox will not replace it; use a symbolic link\n",
       1},
      {"OutputFile a directory", Ini(), [](const fs::path& d) { fs::create_directory(d / "bulletin.pcb"); },
       "bulletin.pcb: error: OutputFile is a directory; name the bulletin file itself\n", 1},
      {"no bulletin directory", Ini("LogFile=sorvik.log\r\nOutputFile=pub/bulletin.pcb\r\n"), none,
       "pub/bulletin.pcb: error: the bulletin's directory does not exist\n", 1},
      {"the INI file as the bulletin", Ini("LogFile=sorvik.log\r\nOutputFile=VELMOX.INI\r\n"), none,
       "VELMOX.INI: error: this is the INI file itself: velmox will not replace it\n", 1},
      {"a temporary name that is the log", Ini("LogFile=bulletin.pcb.velmox-new\r\nOutputFile=bulletin.pcb\r\n"),
       [](const fs::path& d) { fs::rename(d / "sorvik.log", d / "bulletin.pcb.velmox-new"); },
       "bulletin.pcb.velmox-new: error: this temporary name of velmox's is the log; rename one\n", 1},
      {"a misspelt [Option] section",
       Ini("LogFile=sorvik.log\r\nOutputFile=bulletin.pcb\r\n", "[Option]\r\nCondenseLog=Yes\r\n"), none,
       "VELMOX.INI:5: error: unknown section [Option]; did you mean [Options]?\n", 3},
      {"a DOS path", Ini("LogFile=sorvik.log\r\nOutputFile=C:\\BBS\\BULLETIN.PCB\r\n"), none,
       "VELMOX.INI:3: error: OutputFile 'C:\\BBS\\BULLETIN.PCB' looks like a DOS path, which Linux takes as one file "
       "name in the current directory; write the path with '/', as Linux sees it\n",
       3},
      {"LF line ends", "[Config]\nLogFile=sorvik.log\nOutputFile=bulletin.pcb\n", none,
       "VELMOX.INI: error: no LogFile: velmox stops; the INI file's lines end with LF only, so velmox reads it as "
       "one line; convert it with unix2dos; write LogFile= under [Config], at the very start of a line\n",
       1},
      {"a log directory nobody may not write", Ini("LogFile=logs/sorvik.log\r\nOutputFile=bulletin.pcb\r\n"),
       log_in_roots_directory(fs::perms(0755), false),
       "logs/sorvik.log: error: velmox run as nobody may not create and rename files in the log's directory, logs, "
       "so condensing stops there; run velmox as the account that owns that directory, let this account write it, or "
       "set CondenseLog=No\n",
       1, true},
      {"a log on another file system, in a directory nobody may not write",
       Ini("LogFile=" + (shm / "sorvik.log").string() + "\r\nOutputFile=bulletin.pcb\r\n"),
       log_in_roots_directory(fs::perms(0755), false, shm),
       (shm / "sorvik.log").string() +
           ": error: velmox run as nobody may not create and rename files in the log's "
           "directory, " +
           shm.string() +
           " (it lies on another file system than VELMOX.TMP, so velmox makes the "
           "condensed log's copy beside it), so condensing stops there; run velmox as the account that owns that "
           "directory, let this account write it, or set CondenseLog=No\n",
       1, true},
      {"a sticky log directory, the log root's", Ini("LogFile=logs/sorvik.log\r\nOutputFile=bulletin.pcb\r\n"),
       log_in_roots_directory(fs::perms(01777), true),
       "logs/sorvik.log: error: the log's directory, logs, is sticky (as /tmp), where only a file's owner may replace "
       "it, and the log belongs to root; run velmox as root, or set CondenseLog=No\n"
       "logs/sorvik.log: error: the log belongs to root:root, which velmox run as nobody cannot give the new file, "
       "so it stops there; as root, give the file to nobody: chown nobody:nogroup logs/sorvik.log\n",
       1, true},
      {"a log directory nobody may write", Ini("LogFile=logs/sorvik.log\r\nOutputFile=bulletin.pcb\r\n"),
       [=](const fs::path& d) {
         log_in_roots_directory(fs::perms(0755), false)(d);
         velmox::test::GiveTo(d / "logs");
       },
       "VELMOX.INI: ok: velmox would read logs/sorvik.log and write bulletin.pcb and condense the log\n", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.as_nobody && !velmox::test::IsRoot()) {
      std::cout << "skipped \"" << c.name << "\": needs root, to run as the account nobody\n";
      continue;
    }
    Empty();
    fs::remove_all(shm);
    if (!c.ini.empty()) Write("VELMOX.INI", c.ini);
    Write("sorvik.log", kLog);
    std::function<void()> in_child;
    if (c.as_nobody) {
      fs::permissions(dir_, fs::perms(0755));
      for (const fs::path& path : {dir_, dir_ / "VELMOX.INI", dir_ / "sorvik.log"}) velmox::test::GiveTo(path);
      in_child = velmox::test::AsAccount();
    }
    c.set_up(dir_);
    ProcessOutcome check = Process(VELMOX_CHECK_BINARY, dir_, {}, in_child).Wait();
    if (c.as_nobody && check.status == 127 && check.out.empty()) {
      std::cout << "skipped \"" << c.name << "\": the account nobody cannot reach " << VELMOX_CHECK_BINARY << "\n";
      velmox::test::GiveTo(dir_, 0, 0);
      continue;
    }
    std::string wanted = c.findings;
    for (std::size_t at; (at = wanted.find('@')) != std::string::npos;) wanted.replace(at, 1, dir_.string());
    EXPECT_EQ(check.out, wanted);
    EXPECT_EQ(check.status, c.status);
    ProcessOutcome run = Process(VELMOX_BINARY, dir_, {}, in_child).Wait();
    ASSERT_TRUE(run.status == 0 || run.status == 1) << run.status << "\n" << run.out << run.err;
    EXPECT_EQ(run.status == 1, check.status == 1 || check.status == 2) << run.out << run.err;
    velmox::test::GiveTo(dir_, 0, 0);
  }
  fs::remove_all(shm);
}

}  // namespace
