// Setups a sysop meets, against the real binaries: for each, what velmox
// shows on standard output and standard error, its exit status, and what
// velmox-check says of the same setup beforehand.  A DOS sysop's names (other
// letter case, a byte-order mark, "pub/"), a log directory the running
// account cannot replace the log in, a run as root into the BBS's directory,
// and names of other accounts that hold control bytes, on a pipe and on a
// pseudo-terminal.  Cases that need another account skip unless run as root.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/account.h"
#include "support/e2e.h"
#include "support/holding_process.h"
#include "support/log_lines.h"
#include "support/process.h"
#include "support/scratch_directory.h"

namespace {

namespace fs = std::filesystem;

using velmox::test::AsAccount;
using velmox::test::Detail;
using velmox::test::GiveTo;
using velmox::test::Header;
using velmox::test::IsRoot;
using velmox::test::kNobody;
using velmox::test::kNogroup;
using velmox::test::Log;
using velmox::test::OnATerminal;
using velmox::test::Process;
using velmox::test::ProcessOutcome;
using velmox::test::ReadWholeFile;
using velmox::test::StatOf;
using velmox::test::WriteWholeFile;

const std::string kLog = Log({Header("12-23-26", "02:15", "NORTHHUB"), Detail("5"),
                              Header("12-23-26", "04:00", "NORTHHUB", true), Detail("1")});

std::string Ini(const std::string& log = "sorvik.log", const std::string& bulletin = "bulletin.pcb") {
  return "[Config]\r\nLogFile=" + log + "\r\nOutputFile=" + bulletin +
         "\r\nHub1Token=NORTHHUB\r\n[Options]\r\nCondenseLog=Yes\r\n";
}

using velmox::test::kBanner;

const std::string kCase = ": Linux tells upper and lower case apart";

// "@" in a wanted output stands for the scratch directory.
std::string At(std::string text, const fs::path& dir) {
  for (std::size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, dir.string());
  return text;
}

class SysopTest : public velmox::test::ScratchDirectoryTest {
 protected:
  ProcessOutcome Velmox(const fs::path& dir, const std::vector<std::string>& arguments = {},
                        const std::function<void()>& in_child = {}) {
    return Process(VELMOX_BINARY, dir, arguments, in_child).Wait();
  }
  ProcessOutcome Check(const fs::path& dir, const std::vector<std::string>& arguments = {},
                       const std::function<void()>& in_child = {}) {
    return Process(VELMOX_CHECK_BINARY, dir, arguments, in_child).Wait();
  }
};

struct Case {
  std::string name;
  std::string ini;                              // VELMOX.INI
  std::function<void(const fs::path&)> set_up;  // after VELMOX.INI and sorvik.log are written
  std::vector<std::string> arguments;           // velmox's and velmox-check's
  std::string out;                              // velmox's rows below the banner
  std::string err;                              // velmox's standard error
  int status;                                   // velmox's exit status
  std::string check;                            // velmox-check's output
  int check_status;
};

TEST_F(SysopTest, EachSetupGivesTheCauseAndTheFix) {
  const auto none = [](const fs::path&) {};
  const std::string ok = "VELMOX.INI: ok: velmox would read sorvik.log and write bulletin.pcb and condense the log\n";
  const std::string read_ini = "Reading VELMOX.INI file ... done.\n";
  const std::vector<Case> cases = {
      {"the INI file typed in other case",
       Ini(),
       none,
       {"velmox.ini"},
       "Error: Initialization file VELMOX.INI does not exist.\n",
       "velmox: velmox.ini: does not exist (looked for in @); 'VELMOX.INI' is there" + kCase + "\n",
       1,
       "velmox.ini: error: does not exist (looked for in @); 'VELMOX.INI' is there" + kCase + "\n",
       2},
      {"the log named in other case",
       Ini("SORVIK.LOG"),
       none,
       {},
       "Reading VELMOX.INI file ... /\n\nError: Log file SORVIK.LOG does not exist.\n",
       "velmox: SORVIK.LOG: the log does not exist (looked for in @); 'sorvik.log' is there" + kCase + "\n",
       1,
       "SORVIK.LOG: error: the log does not exist (looked for in @); 'sorvik.log' is there" + kCase + "\n",
       1},
      {"the bulletin's directory named in other case",
       Ini("sorvik.log", "PUB/bulletin.pcb"),
       [](const fs::path& d) { fs::create_directory(d / "pub"); },
       {},
       read_ini + "Reading from sorvik.log ... done.\nWriting to PUB/bulletin.pcb ...\n",
       "Error: cannot create PUB/bulletin.pcb.velmox-new: No such file or directory; 'pub' is there" + kCase + "\n",
       1,
       "PUB/bulletin.pcb: error: the bulletin's directory does not exist; 'pub' is there" + kCase + "\n",
       1},
      {"a byte-order mark before [Config]",
       "\xEF\xBB\xBF" + Ini(),
       none,
       {},
       "Reading VELMOX.INI file ... /Sorry, you must specify 'LogFile' in the VELMOX.INI\n file ...\n",
       "velmox: VELMOX.INI: no LogFile: velmox stops; there is no [Config] section: the INI file starts with a UTF-8 "
       "byte-order mark (as Notepad writes it), which velmox reads as part of the first line; save the file without "
       "it (as ANSI); write LogFile= under [Config], at the very start of a line\n",
       1,
       "VELMOX.INI: error: no LogFile: velmox stops; there is no [Config] section: the INI file starts with a UTF-8 "
       "byte-order mark (as Notepad writes it), which velmox reads as part of the first line; save the file without "
       "it (as ANSI); write LogFile= under [Config], at the very start of a line\n"
       "VELMOX.INI:1: error: the file starts with a UTF-8 byte-order mark (as Notepad writes it), which velmox reads "
       "as part of this line, so it never sees the line as written; save the file without it (as ANSI)\n",
       1},
      {"OutputFile=pub/, a directory",
       Ini("sorvik.log", "pub/"),
       [](const fs::path& d) { fs::create_directory(d / "pub"); },
       {},
       read_ini + "Reading from sorvik.log ... done.\nWriting to pub/ ...\n",
       "Error: cannot write pub/: Is a directory\n",
       1,
       "pub/: error: OutputFile is a directory; name the bulletin file itself\n",
       1},
      {"all well",
       Ini(),
       none,
       {},
       read_ini + "Reading from sorvik.log ... done.\nWriting to bulletin.pcb ... done.\nCondensing log file ... "
                  "done.\n",
       "",
       0,
       ok,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Empty();
    Write("VELMOX.INI", c.ini);
    Write("sorvik.log", kLog);
    c.set_up(dir_);
    ProcessOutcome check = Check(dir_, c.arguments);
    EXPECT_EQ(check.out, At(c.check, dir_));
    EXPECT_EQ(check.status, c.check_status);
    ProcessOutcome run = Velmox(dir_, c.arguments);
    EXPECT_EQ(run.out, kBanner + c.out);
    EXPECT_EQ(run.err, At(c.err, dir_));
    EXPECT_EQ(run.status, c.status);
  }
}

// With condensing on, the log's directory must let the running account
// create and rename there: velmox-check says so before the night's run fails.
TEST_F(SysopTest, ALogDirectoryTheAccountCannotReplaceTheLogInIsForetold) {
  if (!IsRoot()) GTEST_SKIP() << "needs root, to run velmox as the account nobody";
  fs::permissions(dir_, fs::perms(0755));
  struct {
    const char* name;
    fs::perms mode;  // of the log's directory, root's
    std::string finding;
  } cases[] = {
      {"not writable", fs::perms(0755),
       "logs/sorvik.log: error: velmox run as nobody may not create and rename files in the log's directory, logs, "
       "so condensing stops there; run velmox as the account that owns that directory, let this account write it, "
       "or set CondenseLog=No\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Empty();
    fs::path bbs = dir_ / "bbs";
    fs::create_directories(bbs / "logs");
    WriteWholeFile(bbs / "VELMOX.INI", Ini("logs/sorvik.log"));
    WriteWholeFile(bbs / "logs/sorvik.log", kLog);
    fs::permissions(bbs / "logs", c.mode);
    for (const fs::path& path : {bbs, bbs / "VELMOX.INI"}) ASSERT_TRUE(GiveTo(path));
    if (c.mode == fs::perms(0755)) {
      ASSERT_TRUE(GiveTo(bbs / "logs/sorvik.log"));
    }
    ProcessOutcome check = Check(bbs, {}, AsAccount());
    if (check.status == 127 && check.out.empty()) GTEST_SKIP() << "nobody cannot reach " << VELMOX_CHECK_BINARY;
    EXPECT_EQ(check.out, c.finding);
    EXPECT_EQ(check.status, 1);
    ProcessOutcome run = Velmox(bbs, {}, AsAccount());
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_TRUE(run.out.ends_with("\nCondensing log file ...\n")) << run.out;
    // The failure, then its cause with the fix, as velmox-check foretold it.
    std::string causes = c.finding;
    for (std::size_t at; (at = causes.find(": error: ")) != std::string::npos;) causes.replace(at, 9, ": ");
    for (std::size_t at = 0; at < causes.size(); at = causes.find('\n', at) + 1) causes.insert(at, "velmox: ");
    EXPECT_TRUE(run.err.starts_with("Error: cannot ")) << run.err;
    EXPECT_TRUE(run.err.ends_with("\n" + causes)) << run.err;
    EXPECT_EQ(ReadWholeFile(bbs / "logs/sorvik.log"), kLog) << "the log is as it was";
    EXPECT_FALSE(fs::exists(bbs / "VELMOX.TMP"));
  }
}

// A first run as root, on an INI file of root's own, writes the bulletin
// into the BBS's directory: the BBS's own runs replace it afterwards.  A
// bulletin root made there before is named, with the chown that mends it.
TEST_F(SysopTest, ARootRunIntoTheBbssDirectoryLeavesFilesTheBbsCanReplace) {
  if (!IsRoot()) GTEST_SKIP() << "needs root";
  fs::permissions(dir_, fs::perms(0755));
  fs::path bbs = dir_ / "bbs", root = dir_ / "root";
  fs::create_directories(bbs);
  fs::create_directories(root);
  WriteWholeFile(bbs / "VELMOX.INI", Ini());
  WriteWholeFile(bbs / "sorvik.log", kLog);
  for (const fs::path& path : {bbs, bbs / "VELMOX.INI", bbs / "sorvik.log"}) ASSERT_TRUE(GiveTo(path));
  WriteWholeFile(root / "VELMOX.INI", Ini((bbs / "sorvik.log").string(), (bbs / "bulletin.pcb").string()));

  ProcessOutcome as_root = Velmox(root);
  ASSERT_EQ(as_root.status, 0) << as_root.out << as_root.err;
  struct stat made = StatOf(bbs / "bulletin.pcb");
  EXPECT_EQ(made.st_uid, kNobody);
  EXPECT_EQ(made.st_gid, kNogroup);
  EXPECT_EQ(StatOf(bbs / "sorvik.log").st_uid, kNobody);

  ProcessOutcome check = Check(bbs, {}, AsAccount());
  if (check.status == 127 && check.out.empty()) GTEST_SKIP() << "nobody cannot reach " << VELMOX_CHECK_BINARY;
  EXPECT_EQ(check.out, "VELMOX.INI: ok: velmox would read sorvik.log and write bulletin.pcb and condense the log\n");
  ProcessOutcome as_bbs = Velmox(bbs, {}, AsAccount());
  EXPECT_EQ(as_bbs.status, 0) << as_bbs.out << as_bbs.err;

  // A bulletin of root's there (an older version's run, a copy): root's
  // check warns, the BBS's check names the fix, and the fix as written mends it.
  ASSERT_EQ(::chown((bbs / "bulletin.pcb").c_str(), 0, 0), 0);
  const std::string fix = "chown nobody:nogroup " + (bbs / "bulletin.pcb").string();
  ProcessOutcome root_check = Check(root);
  EXPECT_EQ(root_check.status, 0) << root_check.out;
  EXPECT_EQ(root_check.out, At("@/bbs/bulletin.pcb: warning: the bulletin belongs to root:root in a directory of "
                               "nobody: velmox run as nobody cannot give its new file that owner, so that account's "
                               "own runs stop there; " +
                                   fix +
                                   "\n"
                                   "VELMOX.INI: ok: velmox would read @/bbs/sorvik.log and write @/bbs/bulletin.pcb "
                                   "and condense the log\n",
                               dir_));
  check = Check(bbs, {}, AsAccount());
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.out,
            "bulletin.pcb: error: the bulletin belongs to root:root, which velmox run as nobody cannot "
            "give the new file, so it stops there; as root, give the file to nobody: chown "
            "nobody:nogroup bulletin.pcb\n");
  as_bbs = Velmox(bbs, {}, AsAccount());
  EXPECT_EQ(as_bbs.status, 1);
  EXPECT_NE(as_bbs.err.find("Operation not permitted"), std::string::npos) << as_bbs.err;
  ASSERT_EQ(std::system(fix.c_str()), 0);
  as_bbs = Velmox(bbs, {}, AsAccount());
  EXPECT_EQ(as_bbs.status, 0) << as_bbs.out << as_bbs.err;
}

// A program's name is its own account's text: a newline in it cannot forge a
// line, nor ESC or a C1 control (U+009B, CSI) act, in any of the outputs.
TEST_F(SysopTest, AProgramsNameWithControlBytesIsShownDefanged) {
  Write("VELMOX.INI", Ini());
  struct {
    const char* name;
    std::string program;  // at most 15 bytes
    std::string escaped;  // off a terminal
    std::string glyphs;   // on a terminal
  } cases[] = {
      {"a newline", "ev\nError: fake", "ev\\x0AError: fake",
       "ev\xE2\x97\x99"
       "Error: fake"},
      {"ESC and C1",
       "x\x1b[2J\xC2\x9B"
       "1m",
       "x\\x1B[2J\\xC2\\x9B1m",
       "x\xE2\x86\x90[2J\xE2\x94\xAC\xC2\xA2"
       "1m"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Write("sorvik.log", kLog);
    // A program holding the log open for writing under a name of its choosing.
    velmox::test::HoldingProcess holder(c.program, velmox::test::Opens(dir_ / "sorvik.log", O_WRONLY | O_APPEND));
    const std::string pid = std::to_string(holder.pid());
    ASSERT_TRUE(holder.Ready());

    // On a pipe (as from cron): \xHH, in the transcript and on standard error.
    ProcessOutcome run = Velmox(dir_);
    EXPECT_EQ(run.status, 0) << run.err;
    // The name is one piece: what does not fit on the row goes on the next.
    EXPECT_EQ(run.out, kBanner +
                           "Reading VELMOX.INI file ... done.\nReading from sorvik.log ... done.\nWriting to "
                           "bulletin.pcb ... done.\nCondensing log file ... the log is open in " +
                           c.escaped + "\n (process " + pid + "); log left as it is.\n");
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("\xC2\x9B"), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "velmox: sorvik.log is open in " + c.escaped + " (process " + pid +
                           "), which would go on writing into the replaced log; the log is left as it is. Run "
                           "Velmox when the BBS has closed its log, as in its nightly event.\n");
    ProcessOutcome check = Check(dir_);
    EXPECT_NE(check.out.find("sorvik.log: warning: the log is open in " + c.escaped + " (process " + pid + ")"),
              std::string::npos)
        << check.out;

    // On a terminal, whatever TERM says: the glyphs.
    for (const char* term : {"xterm", "dumb"}) {
      SCOPED_TRACE(term);
      std::string shown = OnATerminal(VELMOX_BINARY, dir_, {}, {{"TERM", term}});
      if (shown == "no pseudo-terminal") GTEST_SKIP() << "no pseudo-terminal here";
      EXPECT_EQ(shown.find("\x1b[2J"), std::string::npos) << shown;
      EXPECT_EQ(shown.find("\xC2\x9B"), std::string::npos) << shown;
      EXPECT_EQ(shown.find("\nError: fake"), std::string::npos) << shown;
      EXPECT_NE(shown.find("velmox: sorvik.log is open in " + c.glyphs + " (process " + pid + ")"), std::string::npos)
          << shown;
    }
  }
}

// A path of the INI file with ESC and a C1 control, or in code page 437 (a
// DOS program's P\x8eST.LOG): the INI's owner chose it, so off a terminal its
// bytes go as they are; on a terminal, whatever TERM says, the controls show
// as glyphs and a name that is not UTF-8 in code page 437, as DOS showed it.
TEST_F(SysopTest, APathOnATerminalShowsAsThePcShowedIt) {
  struct {
    const char* name;
    std::string log;
    std::string shown;  // on a terminal
  } cases[] = {
      {"ESC and C1",
       "a\x1b[2J\xC2\x9B"
       "1m.log",
       "a\xE2\x86\x90[2J\xE2\x94\xAC\xC2\xA2"
       "1m.log"},
      {"code page 437", "P\x8EST.LOG", "P\xC3\x84ST.LOG"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Empty();
    Write("VELMOX.INI", Ini(c.log));
    ProcessOutcome run = Velmox(dir_);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, kBanner + "Reading VELMOX.INI file ... /\n\nError: Log file " + c.log + " does not exist.\n");
    for (const char* term : {"xterm", "dumb"}) {
      SCOPED_TRACE(term);
      std::string shown = OnATerminal(VELMOX_BINARY, dir_, {}, {{"TERM", term}});
      if (shown == "no pseudo-terminal") GTEST_SKIP() << "no pseudo-terminal here";
      EXPECT_EQ(shown.find(c.log), std::string::npos) << shown;
      EXPECT_NE(shown.find("Error: Log file " + c.shown + " does not exist."), std::string::npos) << shown;
      EXPECT_NE(shown.find("velmox: " + c.shown + ": the log does not exist"), std::string::npos) << shown;
    }
    ProcessOutcome check = Check(dir_);
    EXPECT_EQ(check.out.find(c.log), std::string::npos) << check.out;
  }
}

}  // namespace

namespace {

// velmox -q, as cron runs it: nothing on a night that goes well, its
// warnings when the run goes through them, the whole transcript and the
// error when it stops.  A file named -q is the INI file all the same.
TEST_F(SysopTest, AQuietRunSaysOnlyWhatMatters) {
  const std::string bom_warning =
      "velmox: warning: bbs.ini:1: the file starts with a UTF-8 byte-order mark (as Notepad writes it), which velmox "
      "reads as part of this line, so it never sees the line as written; save the file without it (as ANSI)\n";
  const struct {
    std::string name;
    std::string ini;  // bbs.ini
    std::vector<std::string> arguments;
    std::string out;
    std::string err;
    int status;
  } cases[] = {
      {"a night that goes well", Ini(), {"-q", "bbs.ini"}, "", "", 0},
      {"a warning", "\xEF\xBB\xBF[Options]\r\nNumRuns=5\r\n" + Ini(), {"--quiet", "bbs.ini"}, "", bom_warning, 0},
      {"a stop",
       Ini("SORVIK.LOG"),
       {"-q", "bbs.ini"},
       kBanner + "Reading BBS.INI file ... /\n\nError: Log file SORVIK.LOG does not exist.\n",
       "velmox: SORVIK.LOG: the log does not exist (looked for in @); 'sorvik.log' is there" + kCase + "\n",
       1},
      {"-q alone reads VELMOX.INI",
       Ini(),
       {"-q"},
       kBanner + "Error: Initialization file VELMOX.INI does not exist.\n",
       "velmox: VELMOX.INI: does not exist (looked for in @)\n",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Empty();
    Write("bbs.ini", c.ini);
    Write("sorvik.log", kLog);
    ProcessOutcome run = Velmox(dir_, c.arguments);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, At(c.err, dir_));
    EXPECT_EQ(run.status, c.status);
  }
  Empty();
  Write("-q", Ini());
  Write("sorvik.log", kLog);
  ProcessOutcome named = Velmox(dir_, {"-q"});
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_NE(named.out.find("Reading -Q file ... done."), std::string::npos) << named.out;
}

}  // namespace

namespace {

// A file the account may not open, or one behind a directory it may not
// search, is there all the same: no message says it does not exist.
TEST_F(SysopTest, AFileTheAccountMayNotOpenIsNeverSaidToBeMissing) {
  if (!IsRoot()) GTEST_SKIP() << "needs root, to run velmox as the account nobody";
  fs::permissions(dir_, fs::perms(0755));
  const struct {
    std::string name;
    std::string ini;
    std::string console;  // velmox's last row
    std::string err;      // velmox's standard error
    std::string check;    // velmox-check's finding
  } cases[] = {
      {"a log of root's alone", Ini("closed.log"), "Error: Log file closed.log cannot be read.",
       "velmox: closed.log: the log cannot be read: Permission denied (looked for in @/bbs)\n",
       "closed.log: error: the log cannot be read: Permission denied (looked for in @/bbs)\n"},
      {"a log in a directory closed to the account", Ini("closed/sorvik.log"),
       "Error: Log file closed/sorvik.log cannot be read.",
       "velmox: closed/sorvik.log: the log cannot be found: Permission denied (looked for in @/bbs)\n",
       "closed/sorvik.log: error: the log cannot be found: Permission denied (looked for in @/bbs)\n"},
      {"a bulletin beneath a directory closed to the account", Ini("sorvik.log", "closed/pub/bulletin.pcb"),
       "Writing to closed/pub/bulletin.pcb ...",
       "Error: cannot create closed/pub/bulletin.pcb.velmox-new: Permission denied\n",
       "closed/pub/bulletin.pcb: error: the bulletin's directory cannot be reached: Permission denied\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Empty();
    const fs::path bbs = dir_ / "bbs";
    fs::create_directories(bbs / "closed/pub");
    WriteWholeFile(bbs / "VELMOX.INI", c.ini);
    WriteWholeFile(bbs / "sorvik.log", kLog);
    WriteWholeFile(bbs / "closed.log", kLog);
    WriteWholeFile(bbs / "closed/sorvik.log", kLog);
    fs::permissions(bbs / "closed.log", fs::perms(0600));
    fs::permissions(bbs / "closed", fs::perms(0700));
    for (const fs::path& path : {bbs, bbs / "VELMOX.INI", bbs / "sorvik.log"}) ASSERT_TRUE(GiveTo(path));
    ProcessOutcome check = Check(bbs, {}, AsAccount());
    EXPECT_NE(check.out.find(At(c.check, dir_)), std::string::npos) << check.out;
    ProcessOutcome run = Velmox(bbs, {}, AsAccount());
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.out.ends_with("\n" + c.console + "\n")) << run.out;
    EXPECT_EQ(run.err, At(c.err, dir_));
  }
}

}  // namespace
