// What velmox-check finds, on a disk in memory: each kind of finding of the
// INI file's lint once, and each of the run's checks as velmox-check tells
// it, with its severity, file and line, and whether velmox stops on it.
#include "driver/setup_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/forwarding_file_system.h"
#include "platform/paths.h"
#include "support/check_cases.h"
#include "support/memory_file_system.h"
#include "support/test_ini.h"

namespace velmox {
namespace {

using test::CleanIni;
using test::kCleanLog;

// A disk on which the running account may create no file anywhere.
class NoCreating : public ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;
  bool MayWriteIn(const HeldDirectory&) override { return false; }
};

// What a finding is, in the words velmox-check prints, and whether it stops
// a run: "!" marks the findings velmox stops on.
std::vector<std::string> Described(const SetupCheck& check) {
  std::vector<std::string> lines;
  for (const Finding& f : check.findings) lines.push_back((f.stops_run ? "! " : "") + FormatFinding(f));
  return lines;
}

struct Case {
  std::string name;
  std::string ini;
  std::vector<std::string> findings;
  std::function<void(MemoryFileSystem&)> set_up = {};
  bool no_creating = false;
};

class SetupCheckTest : public ::testing::Test {
 protected:
  SetupCheck Check(const Case& c) {
    disk_ = MemoryFileSystem();
    if (!c.ini.empty()) disk_.WriteFile("VELMOX.INI", c.ini);
    disk_.WriteFile("sorvik.log", kCleanLog);
    if (c.set_up) c.set_up(disk_);
    if (!c.no_creating) return CheckSetup(disk_, "VELMOX.INI");
    NoCreating view(disk_);
    return CheckSetup(view, "VELMOX.INI");
  }
  void ExpectFindings(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      // Where a DOS path is a path, it is none of the lint's business.
      if (kDosPathsAreNative && c.name == "a DOS path") continue;
      SCOPED_TRACE(c.name);
      SetupCheck check = Check(c);
      EXPECT_EQ(Described(check), c.findings);
      other_run_.reset();
    }
  }

  MemoryFileSystem disk_;
  std::unique_ptr<FileLock> other_run_;
};

TEST_F(SetupCheckTest, TheLintOfTheIniFile) {
  const std::string tail = "; convert it with unix2dos (in the dos2unix package)";
  ExpectFindings({
      {"clean", CleanIni(), {}},
      {"a line with LF only",
       "[Config]\r\nLogFile=sorvik.log\r\nOutputFile=bulletin.pcb\nHub1Token=NORTHHUB\r\n",
       {"VELMOX.INI:3: error: this line ends with LF only, so velmox reads it and the next line as one line" + tail}},
      {"a misspelt section",
       CleanIni("", "[Colours]\r\nTitleFG=Red\r\n"),
       {"VELMOX.INI:7: error: unknown section [Colours]; did you mean [Colors]?"}},
      {"a section near nothing",
       CleanIni("", "[Notes]\r\nanything\r\n"),
       {"VELMOX.INI:7: warning: unknown section [Notes]"}},
      {"a misspelt key keeps its hub's number",
       CleanIni("Hub2Tokn=SKY\r\nHub12Txt=Twelve\r\nHub7Colour=Red\r\n"),
       {"VELMOX.INI:5: error: unknown key 'Hub2Tokn' in [Config]; did you mean 'Hub2Token'?",
        "VELMOX.INI:6: error: unknown key 'Hub12Txt' in [Config]; did you mean 'Hub12Text'?",
        "VELMOX.INI:7: error: unknown key 'Hub7Colour' in [Config]; did you mean 'Hub7Color'?"}},
      {"a key near nothing",
       CleanIni("", "Something=1\r\n"),
       {"VELMOX.INI:7: warning: unknown key 'Something' in [Options]"}},
      {"a key velmox reads as a shorter one",
       CleanIni("", "NumRunsShown=20\r\n"),
       {"VELMOX.INI:7: warning: velmox reads this line as NumRuns (it matches a key at the start of the line)"}},
      {"a key set twice",
       CleanIni("", "CondenseLog=No\r\n"),
       {"VELMOX.INI:7: warning: CondenseLog is set again: velmox reads only the first, on line 6"}},
      {"a hub number velmox never reads",
       CleanIni("Hub26Token=FAR\r\nHub07Text=Seven\r\n"),
       {"VELMOX.INI:5: warning: Hub26Token is never read: hubs are numbered 1 to 25, without leading zeros",
        "VELMOX.INI:6: warning: Hub07Text is never read: hubs are numbered 1 to 25, without leading zeros"}},
      {"a hub text without its token",
       CleanIni("Hub3Text=Three\r\n"),
       {"VELMOX.INI:5: warning: Hub3Text is never read: Hub3Token is missing or empty"}},
      {"spaces around the '='",
       CleanIni("", "MaxTime = 30\r\n"),
       {"VELMOX.INI:7: warning: spaces around '=': velmox reads the value with them, as ' 30'"}},
      {"a key after a space",
       CleanIni(" TitleText=Runs\r\n"),
       {"VELMOX.INI:5: warning: begins with a space, so velmox does not read it as a setting"}},
      {"outside any section",
       "; notes\r\nLogFile=x\r\n" + CleanIni(),
       {"VELMOX.INI:2: warning: outside any section: velmox never reads this line"}},
      {"a Ctrl-Z",
       CleanIni() + "\x1A[Colors]\r\nTitleFG=Red\r\n",
       {"VELMOX.INI:6: warning: a Ctrl-Z (0x1A) ends the file here: velmox reads nothing after it"}},
      {"a title too long for the bulletin",
       CleanIni("TitleText=" + std::string(80, 'T') + "\r\n"),
       {"VELMOX.INI:5: warning: TitleText has 80 characters: the bulletin shows the first 77"}},
      {"NumRuns above its limit",
       CleanIni("", "NumRuns=150\r\n"),
       {"VELMOX.INI:7: warning: NumRuns above 100: velmox takes 100"}},
      {"a CondenseLog that is neither yes nor no",
       "[Config]\r\nLogFile=sorvik.log\r\nOutputFile=bulletin.pcb\r\nHub1Token=NORTHHUB\r\n[Options]\r\nCondenseLog="
       "Okay\r\n",
       {"VELMOX.INI:6: warning: velmox reads this CondenseLog value as Yes (it is on when the value holds a Y); write "
        "Yes or No"}},
      {"a DOS path",
       "[Config]\r\nLogFile=sorvik.log\r\nOutputFile=C:\\BBS\\BULLETIN.PCB\r\n",
       {"VELMOX.INI:3: error: OutputFile 'C:\\BBS\\BULLETIN.PCB' looks like a DOS path, which Linux takes as one file "
        "name in the current directory; write the path with '/', as Linux sees it"}},
      {"an unknown colour",
       CleanIni("", "[Colors]\r\nBarBG=LightCyan\r\n"),
       {"VELMOX.INI:8: warning: unknown colour 'LightCyan' gives black; did you mean 'BrightCyan'?"}},
      {"UTF-8 in a text callers see",
       CleanIni("Hub1Text=Caf\xC3\xA9\r\n"),
       {"VELMOX.INI:5: warning: Hub1Text holds UTF-8, but callers see code page 437 (\"Caf\xC3\xA9\" shows as "
        "\"Caf\xE2\x94\x9C\xE2\x8C\x90\"); write this text in code page 437 (iconv -f UTF-8 -t CP437 converts a "
        "whole file; paths such as LogFile and OutputFile must stay as the disk names them)"}},
      {"a hub no run of the log has",
       CleanIni("Hub2Token=SKYHUB\r\n"),
       {"VELMOX.INI:5: warning: no run in sorvik.log has the hub Hub2Token names ('SKYHUB')"}},
  });
}

// A hub token saved in UTF-8 where the log writes it in code page 437: the
// finding says so.
TEST_F(SetupCheckTest, AHubTokenInUtf8IsNamedAsSuch) {
  disk_.WriteFile("VELMOX.INI", CleanIni("Hub2Token=\xC3\x96STNET\r\n"));
  disk_.WriteFile("sorvik.log", kCleanLog + test::Log({test::Header("12-24-26", "10:00", "\x99STNET")}));
  EXPECT_EQ(Described(CheckSetup(disk_, "VELMOX.INI")),
            (std::vector<std::string>{
                "VELMOX.INI:5: warning: no run in sorvik.log has the hub Hub2Token names ('\xC3\x96STNET'): "
                "'\xC3\x96STNET' is written in code page 437 in the log, as the BBS writes it; this is its UTF-8 "
                "spelling (iconv -f UTF-8 -t CP437 converts it); save the INI file in code page 437"}));
}

// Every case of the check table, as velmox-check tells it.
TEST_F(SetupCheckTest, TheCasesOfTheCheckTable) {
  for (const test::CheckCase& c : test::CheckCases()) {
    SCOPED_TRACE(c.name);
    disk_ = MemoryFileSystem();
    if (!c.ini.empty()) disk_.WriteFile("VELMOX.INI", c.ini);
    disk_.WriteFile("sorvik.log", kCleanLog);
    for (const test::DiskChange& change : c.set_up) test::Apply(change, disk_);
    SetupCheck check = CheckSetup(disk_, "VELMOX.INI");
    std::vector<std::string> wanted;
    for (const std::string& line : c.findings) wanted.push_back(test::InDirectory(line, "/work"));
    EXPECT_EQ(Described(check), wanted);
    EXPECT_EQ(check.ExitStatus(), c.status);
  }
}

// The setups of names that differ only in letter case, as velmox-check
// tells them on a disk that keeps case and on one that folds it.
TEST_F(SetupCheckTest, TheCaseFoldingTable) {
  for (MemoryFileSystem::Case names : {MemoryFileSystem::Case::kKept, MemoryFileSystem::Case::kFolded}) {
    for (const test::CheckCase& c : test::CaseFoldingCases()) {
      SCOPED_TRACE(c.name + (names == MemoryFileSystem::Case::kFolded ? ", case folded" : ""));
      disk_ = MemoryFileSystem(names);
      disk_.WriteFile(c.ini_name, c.ini);
      disk_.WriteFile("sorvik.log", kCleanLog);
      for (const test::DiskChange& change : c.set_up) test::Apply(change, disk_);
      SetupCheck check = CheckSetup(disk_, c.ini_name);
      EXPECT_EQ(Described(check), c.findings);
      EXPECT_EQ(check.ExitStatus(), c.status);
    }
  }
}

// The run's checks that need what only a disk in memory gives (another
// account, another run's lock, a directory the running account may not
// write): velmox-check reports each problem as an error that stops the run,
// on the file it is about.
TEST_F(SetupCheckTest, TheRunsChecksOnTheAccountsAndLocks) {
  const std::string ini = CleanIni();
  ExpectFindings({
      {"the INI file belongs to another account",
       ini,
       {"! VELMOX.INI: error: cannot use VELMOX.INI: it belongs to user65534; run Velmox as the account that owns "
        "the BBS's files, or make the file yours."},
       [](MemoryFileSystem& d) { d.SetOwner("VELMOX.INI", 65534, 65534); }},
      {"another run",
       ini,
       {"! VELMOX.TMP: error: another Velmox run is using it now"},
       [this](MemoryFileSystem& d) { other_run_ = d.TryLock("."); }},
      {"no file may be created",
       ini,
       {"! VELMOX.TMP: error: velmox cannot create its condensed log in the current directory"},
       {},
       true},
      {"a log of another account",
       ini,
       {"! sorvik.log: error: the log belongs to user65534:group65534, which velmox run as sysop cannot give the new "
        "file, so it stops there; run velmox as user65534, or as root, give the file to sysop: chown sysop:sysop "
        "sorvik.log"},
       [](MemoryFileSystem& d) {
         d.SetOwner("sorvik.log", 65534, 65534);
         d.set_owner_permitted(false);
       }},
  });
}

// What the check prints holds no byte that a terminal takes as a command.
TEST_F(SetupCheckTest, ControlBytesArePrintedAsTheirCodes) {
  Case c{"escapes", CleanIni("\x1B[1A\x1B[2K=1\r\n") + "[Colors]\r\nTitleFG=\x1B]0;title\x07\x7F\xE4\r\n", {}};
  EXPECT_EQ(Described(Check(c)),
            (std::vector<std::string>{
                "VELMOX.INI:5: warning: unknown key '\\x1B[1A\\x1B[2K' in [Config]",
                "VELMOX.INI:9: warning: unknown colour '\\x1B]0;title\\x07\\x7F\xE4' gives black"}));
}

TEST_F(SetupCheckTest, TheExitStatusTellsWhetherVelmoxWouldStop) {
  struct {
    std::string ini;
    int status;
  } cases[] = {{CleanIni(), 0},
               {CleanIni("", "NumRuns=150\r\n"), 0},
               {CleanIni("", "[Option]\r\n"), 3},
               {CleanIni("OutputFile=other.pcb\r\n"), 0},
               {"[Config]\r\n", 1}};
  for (const auto& c : cases) EXPECT_EQ(Check(Case{"", c.ini, {}}).ExitStatus(), c.status) << c.ini;
  EXPECT_EQ(Check(Case{"", "", {}}).ExitStatus(), 2);
}

}  // namespace
}  // namespace velmox
