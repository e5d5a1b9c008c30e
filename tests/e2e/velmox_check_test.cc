// velmox-check on INI files and logs with one fault each: the finding names
// the line, and nothing in the directory changes.  Also the conventional
// options of the three programs, and the console on a terminal that wants no
// colours.
#include <gtest/gtest.h>

#include "support/e2e.h"
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/log_lines.h"
#include "support/process.h"
#include "support/sanitizers.h"
#include "support/scratch_directory.h"
#include "support/test_ini.h"

namespace {

namespace fs = std::filesystem;

using velmox::test::Detail;
using velmox::test::Header;
using velmox::test::Log;
using velmox::test::Process;
using velmox::test::ProcessOutcome;
using velmox::test::ReadWholeFile;
using velmox::test::WriteWholeFile;

using velmox::test::CleanIni;
using velmox::test::kCleanLog;

class VelmoxCheckTest : public velmox::test::ScratchDirectoryTest {
 protected:
  ProcessOutcome Check(const std::vector<std::string>& arguments = {}) {
    return Process(VELMOX_CHECK_BINARY, dir_, arguments).Wait();
  }
  // Every file's bytes and modification time, to show that nothing changed.
  std::map<std::string, std::pair<std::string, fs::file_time_type>> Snapshot() const {
    std::map<std::string, std::pair<std::string, fs::file_time_type>> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
      if (entry.is_symlink() || !entry.is_regular_file()) continue;
      files[entry.path().string()] = {ReadWholeFile(entry.path()), fs::last_write_time(entry.path())};
    }
    return files;
  }
};

TEST_F(VelmoxCheckTest, TheExampleIsClean) {
  for (const char* name : {"VELMOX.INI", "sorvik.log"}) {
    velmox::test::CopyExample(name, dir_ / name);
  }
  auto before = Snapshot();
  ProcessOutcome run = Check();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "VELMOX.INI: ok: velmox would read sorvik.log and write bulletin.pcb and condense the log\n");
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(VelmoxCheckTest, EachFindingNamesItsLineAndNothingChanges) {
  struct Case {
    std::string ini;
    std::string finding;  // the start of the line velmox-check prints for it
    int status = 0;
    std::function<void(const fs::path&)> set_up = {};
    std::string log = kCleanLog;
  };
  const std::vector<Case> cases = {
      {"[Config]\nLogFile=sorvik.log\nOutputFile=bulletin.pcb\n",
       "VELMOX.INI: error: no LogFile: velmox stops; the INI file's lines end with LF only, so velmox reads it as one "
       "line; convert it with unix2dos",
       1},
      {"[Config]\r\nLogFile=sorvik.log\nOutputFile=bulletin.pcb\r\n",
       "VELMOX.INI:2: error: this line ends with LF only, so velmox reads it and the next line as one line", 1},
      // A misspelt name: velmox runs, but its settings keep their defaults.
      {CleanIni("Hub1Colour=Yellow\r\n"),
       "VELMOX.INI:5: error: unknown key 'Hub1Colour' in [Config]; did you mean 'Hub1Color'?", 3},
      {CleanIni("Hub7Tokn=SKYHUB\r\n"),
       "VELMOX.INI:5: error: unknown key 'Hub7Tokn' in [Config]; did you mean 'Hub7Token'?", 3},
      {CleanIni("", "NumRun=20\r\n"), "VELMOX.INI:7: error: unknown key 'NumRun' in [Options]; did you mean 'NumRuns'?",
       3},
      {CleanIni("", "[Colours]\r\n"), "VELMOX.INI:7: error: unknown section [Colours]; did you mean [Colors]?", 3},
      {CleanIni("", "[Notes]\r\n"), "VELMOX.INI:7: warning: unknown section [Notes]"},
      {CleanIni("TitleText = Runs\r\n"), "VELMOX.INI:5: warning: spaces around '='"},
      {CleanIni("Hub1Color=LightCyan\r\n"),
       "VELMOX.INI:5: warning: unknown colour 'LightCyan' gives black; did you mean 'BrightCyan'?"},
      {CleanIni("", "[Colors]\r\nTitleFG=Yellow \r\n"),
       "VELMOX.INI:8: warning: spaces around the colour name 'Yellow'"},
      {CleanIni("Hub26Token=FAR\r\n"), "VELMOX.INI:5: warning: Hub26Token is never read: hubs are numbered 1 to 25"},
      {CleanIni("Hub3Text=Three\r\n"), "VELMOX.INI:5: warning: Hub3Text is never read: Hub3Token is missing or empty"},
      {CleanIni("TitleText=" + std::string(78, 'T') + "\r\n"), "VELMOX.INI:5: warning: TitleText has 78 characters"},
      {CleanIni("Hub1Text=Caf\xC3\xA9 Net\r\n"),
       "VELMOX.INI:5: warning: Hub1Text holds UTF-8, but callers see code page 437"},
      {CleanIni("", "NumRuns=150\r\n"), "VELMOX.INI:7: warning: NumRuns above 100"},
      {CleanIni("", "NumRuns=0\r\n"), "VELMOX.INI:7: warning: NumRuns below 1"},
      {CleanIni("", "MaxTime=0\r\n"), "VELMOX.INI:7: warning: MaxTime below 1"},
      {CleanIni("", "NumRuns=abc\r\n"),
       "VELMOX.INI:7: warning: NumRuns is not a number (reads as 0): the bulletin shows no runs"},
      {CleanIni("", "MinMessages=few\r\n"), "VELMOX.INI:7: warning: MinMessages is not a number (reads as 0)"},
      {"[Config]\r\nLogFile=sorvik.log\r\nOutputFile=bulletin.pcb\r\n[Options]\r\nCondenseLog=True\r\n",
       "VELMOX.INI:5: warning: velmox reads this CondenseLog value as No"},
      {CleanIni("Hub2Token=SKYHUB\r\n"),
       "VELMOX.INI:5: warning: no run in sorvik.log has the hub Hub2Token names ('SKYHUB')"},
      {"[Config]\r\nOutputFile=bulletin.pcb\r\n", "VELMOX.INI: error: no LogFile: velmox stops", 1},
      {CleanIni(), "sorvik.log: error: the log does not exist", 1,
       [](const fs::path& d) { fs::remove(d / "sorvik.log"); }},
      {CleanIni(), "sorvik.log: error: the log is empty: velmox would delete it", 1, {}, ""},
      {CleanIni(), "sorvik.log: warning: the log holds no CR", 0, {}, "line one\nline two\n"},
      {CleanIni(), "sorvik.log: warning: no mail run found in the log", 0, {}, Log({"; only a comment"})},
      {"[Config]\r\nLogFile=sorvik.log\r\nOutputFile=nowhere/bulletin.pcb\r\n",
       "nowhere/bulletin.pcb: error: the bulletin's directory does not exist", 1},
      {"[Config]\r\nLogFile=sorvik.log\r\nOutputFile=VELMOX.INI\r\n",
       "VELMOX.INI: error: this is the INI file itself: velmox will not replace it", 1},
      {"[Config]\r\nLogFile=sorvik.log\r\nOutputFile=VELMOX.TMP\r\n",
       "VELMOX.INI: error: LogFile, OutputFile and VELMOX.TMP must be three different files", 1},
      {CleanIni(), "sorvik.log: error: the log has other hard links", 1,
       [](const fs::path& d) { fs::create_hard_link(d / "sorvik.log", d / "second-name"); }},
      {CleanIni(), "VELMOX.TMP: error: something that is not a regular file stands at this temporary name", 1,
       [](const fs::path& d) { fs::create_directory(d / "VELMOX.TMP"); }},
  };
  for (const Case& c : cases) {
    Empty();
    WriteWholeFile(dir_ / "VELMOX.INI", c.ini);
    WriteWholeFile(dir_ / "sorvik.log", c.log);
    if (c.set_up) c.set_up(dir_);
    auto before = Snapshot();
    ProcessOutcome run = Check();
    std::string lines = "\n" + run.out;
    EXPECT_EQ(run.status, c.status) << c.finding << "\n" << run.out;
    EXPECT_NE(lines.find("\n" + c.finding), std::string::npos) << "wanted: " << c.finding << "\ngot:\n" << run.out;
    EXPECT_EQ(lines.find("\n" + c.finding), lines.rfind("\n" + c.finding)) << "once: " << c.finding;
    EXPECT_EQ(Snapshot(), before) << c.finding;
  }
}

TEST_F(VelmoxCheckTest, AFileTheRunningUserCouldNotReplaceAsTheBbssIsAnError) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run the check as another account";
  WriteWholeFile(dir_ / "VELMOX.INI", CleanIni());
  WriteWholeFile(dir_ / "sorvik.log", kCleanLog);
  WriteWholeFile(dir_ / "bulletin.pcb", "last night's bulletin");
  fs::permissions(dir_, fs::perms::all);
  ProcessOutcome run = Process(VELMOX_CHECK_BINARY, dir_, {}, [] {
                         if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(126);
                       }).Wait();
  if (run.status == 127 && run.out.empty()) {
    GTEST_SKIP() << "the account 65534 cannot reach " << VELMOX_CHECK_BINARY << " (a directory above it is closed)";
  }
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_NE(run.out.find("bulletin.pcb: error: the bulletin belongs to root:root, which velmox run as nobody cannot "
                         "give the new file, so it stops there; as root, give the file to nobody: chown "
                         "nobody:nogroup bulletin.pcb\n"),
            std::string::npos)
      << run.out;
  // The log nobody could not lease: condensing leaves it as it is, and never
  // meets its owner.
  EXPECT_NE(run.out.find("sorvik.log: warning: condensing would leave the log as it is"), std::string::npos) << run.out;
}

TEST_F(VelmoxCheckTest, AnIniThatCannotBeReadIsStatusTwo) {
  ProcessOutcome run = Check({"missing.ini"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "missing.ini: error: does not exist (looked for in " + dir_.string() + ")\n");
  WriteWholeFile(dir_ / "empty.ini", "");
  EXPECT_EQ(Check({"empty.ini"}).status, 2);
  EXPECT_TRUE(fs::exists(dir_ / "empty.ini")) << "velmox would delete it; the check does not";
}

TEST_F(VelmoxCheckTest, TheProgramsTakeHelpAndVersion) {
  for (const char* binary : {VELMOX_BINARY, VELMOX_CHECK_BINARY, VELMOX_VIEW_BINARY}) {
    ProcessOutcome help = Process(binary, dir_, {"--help"}).Wait();
    EXPECT_EQ(help.status, 0) << binary;
    EXPECT_EQ(help.out.rfind("usage: ", 0), 0u) << binary << ": " << help.out;
    ProcessOutcome version = Process(binary, dir_, {"--version"}).Wait();
    EXPECT_EQ(version.status, 0) << binary;
    EXPECT_NE(version.out.find("1.00\n"), std::string::npos) << binary;
  }
  EXPECT_EQ(Process(VELMOX_BINARY, dir_, {"--version"}).Wait().out, "Velmox 1.00\n");
  EXPECT_EQ(Process(VELMOX_BINARY, dir_, {"-h"}).Wait().out.rfind("usage: velmox [-q | --quiet] [INI-FILE]\n", 0), 0u);
  EXPECT_TRUE(Files().empty());
  // A file of that name is an INI file, as any other command tail.
  WriteWholeFile(dir_ / "--version", "[Config]\r\n");
  ProcessOutcome ini = Process(VELMOX_BINARY, dir_, {"--version"}).Wait();
  EXPECT_EQ(ini.status, 1);
  EXPECT_NE(ini.out.find("Sorry, you must specify 'LogFile' in the --VERSION"), std::string::npos) << ini.out;
  // velmox-check takes its command tail as velmox does: that file is checked.
  WriteWholeFile(dir_ / "--help", "[Config]\r\n");
  ProcessOutcome checked = Process(VELMOX_CHECK_BINARY, dir_, {"--help"}).Wait();
  EXPECT_EQ(checked.status, 1);
  EXPECT_EQ(checked.out.rfind("--help: error: no LogFile: velmox stops", 0), 0u) << checked.out;
}

// Keys, values and file names from the INI file reach the terminal with
// their control bytes as \xHH: an escape sequence in a key cannot erase the
// findings above it, one in LogFile cannot retitle the terminal.
TEST_F(VelmoxCheckTest, ControlBytesOfTheFilesAreShownAsTheirCodes) {
  WriteWholeFile(dir_ / "VELMOX.INI",
                 "[Config]\r\nLogFile=\x1B]0;owned\x07sorvik.log\r\nOutputFile=bulletin.pcb\r\n"
                 "\x1B[1A\x1B[2K\xE9\x7F=1\r\n");
  ProcessOutcome run = Check();
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "VELMOX.INI:4: warning: unknown key '\\x1B[1A\\x1B[2K\xE9\\x7F' in [Config]\n"
            "\\x1B]0;owned\\x07sorvik.log: error: the log does not exist (looked for in " +
                dir_.string() + ")\n");
  for (char c : run.out) {
    unsigned char byte = static_cast<unsigned char>(c);
    EXPECT_TRUE(c == '\n' || (byte >= 0x20 && byte != 0x7F)) << "byte " << int{byte};
  }
}

// An INI file of gigabytes (a sparse stretch of NULs, a long line of spaces)
// is read as a stream: velmox-check finds what is after them in 64 MiB, as
// velmox runs in it.
TEST_F(VelmoxCheckTest, AnIniFileOfGigabytesIsCheckedInLittleMemory) {
#ifdef VELMOX_ASAN
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit leaves";
#endif
  const std::string head =
      "[Config]\r\nLogFile=sorvik.log\r\nOutputFile=bulletin.pcb\r\nHub1Token=NORTHHUB\r\n[Options]\r\n"
      "CondenseLog=Yes\r\n[Colors]\r\n[Notes]\r\n" +
      std::string(80 << 20, ' ');
  const std::string tail = "\r\n[Colours]\r\n";
  constexpr off_t kSize = off_t{3} << 30;
  int fd = ::open((dir_ / "VELMOX.INI").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
  ASSERT_EQ(::ftruncate(fd, kSize), 0);
  ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), kSize), static_cast<ssize_t>(tail.size()));
  ::close(fd);
  WriteWholeFile(dir_ / "sorvik.log", kCleanLog);
  auto limited = [] { velmox::test::LimitAddressSpace(64 << 20); };
  ProcessOutcome check = Process(VELMOX_CHECK_BINARY, dir_, {}, limited).Wait();
  EXPECT_EQ(check.signal, 0);
  EXPECT_EQ(check.status, 3) << check.err;
  EXPECT_EQ(check.out,
            "VELMOX.INI:8: warning: unknown section [Notes]\n"
            "VELMOX.INI:10: error: unknown section [Colours]; did you mean [Colors]?\n");
  ProcessOutcome run = Process(VELMOX_BINARY, dir_, {}, limited).Wait();
  EXPECT_EQ(run.status, 0) << run.err;
}

// Runs velmox with its standard output on a pseudo-terminal; gives what the
// terminal received.
std::string OnATerminal(const fs::path& dir, const std::vector<std::pair<const char*, const char*>>& environment) {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return "no pseudo-terminal";
  std::string slave = ::ptsname(master);
  Process run(VELMOX_BINARY, dir, {}, [&] {
    int fd = ::open(slave.c_str(), O_RDWR);
    ::dup2(fd, 1);
    for (const auto& [name, value] : environment) ::setenv(name, value, 1);
  });
  run.Wait();
  std::string received;
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  char buffer[4096];
  for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;)
    received.append(buffer, static_cast<std::size_t>(n));
  ::close(master);
  return received;
}

TEST_F(VelmoxCheckTest, ATerminalThatWantsNoColourGetsNone) {
  WriteWholeFile(dir_ / "VELMOX.INI", CleanIni());
  WriteWholeFile(dir_ / "sorvik.log", kCleanLog);
  std::string coloured = OnATerminal(dir_, {{"TERM", "xterm"}});
  if (coloured == "no pseudo-terminal") GTEST_SKIP() << "no pseudo-terminal here";
  EXPECT_NE(coloured.find("\x1b[0;"), std::string::npos) << "colours on an ordinary terminal";
  std::string no_color = OnATerminal(dir_, {{"TERM", "xterm"}, {"NO_COLOR", "1"}});
  EXPECT_EQ(no_color.find("\x1b[0;"), std::string::npos) << "no colour codes with NO_COLOR";
  EXPECT_NE(no_color.find("\x1b[?25l"), std::string::npos) << "still a terminal: the cursor is hidden";
  std::string dumb = OnATerminal(dir_, {{"TERM", "dumb"}});
  EXPECT_EQ(dumb.find('\x1b'), std::string::npos) << "a dumb terminal gets the plain transcript";
  EXPECT_NE(dumb.find("Reading from sorvik.log ... done."), std::string::npos) << dumb;
}

}  // namespace
