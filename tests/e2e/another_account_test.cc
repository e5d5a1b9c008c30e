// Another account on the machine against the real binaries run as root: an
// INI file it could change, locks it meets or cannot reach, control bytes on a
// terminal, files swapped under a run, and the links, hard links, FIFOs and
// directories it can plant or move where the BBS's files lie.  Tests that need
// root (to give files to the account nobody, 65534) skip elsewhere.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/account.h"
#include "support/e2e.h"
#include "support/held_run.h"
#include "support/loop_bound.h"
#include "support/process.h"
#include "support/scratch_directory.h"

namespace {

namespace fs = std::filesystem;

using velmox::test::AccountProcess;
using velmox::test::AsAccount;
using velmox::test::At;
using velmox::test::GiveTo;
using velmox::test::HeldRun;
using velmox::test::IsRoot;
using velmox::test::kNobody;
using velmox::test::kNogroup;
using velmox::test::OnATerminal;
using velmox::test::Operation;
using velmox::test::Process;
using velmox::test::ProcessOutcome;
using velmox::test::ReadWholeFile;
using velmox::test::Running;
using velmox::test::StatOf;
using velmox::test::Tree;
using velmox::test::WaitFor;
using velmox::test::WriteWholeFile;

using velmox::test::Example;

using velmox::test::kBanner;

// The fix the refusal gives for its reason: it names only what is not yet
// the running account's; `file` is the INI file's path.
std::string Advice(const std::string& reason, const std::filesystem::path& file) {
  std::size_t owned = reason.find(" belongs to ");
  if (owned != std::string::npos) {
    std::string what = reason.starts_with("it ") ? "the file" : reason.substr(0, owned);
    return "; run Velmox as the account that owns the BBS's files, or make " + what + " yours.";
  }
  std::size_t directory = reason.find("the directory ");
  return "; let only its owner write it (chmod go-w " +
         (directory == std::string::npos ? file.string() : reason.substr(directory + 14)) + ").";
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The account nobody could not start the binary (a directory above it is
// closed to it).
bool Unreachable(const ProcessOutcome& run) { return run.status == 127 && run.out.empty(); }

// The path a refused run names in "Error: another Velmox run is using
// <path>.", when its whole output is that refusal; "" otherwise.
std::string BusyWith(const ProcessOutcome& run, const std::string& ini_shown = "VELMOX.INI") {
  const std::string start = kBanner + "Reading " + ini_shown + " file ... ";
  const std::string error = "\nError: another Velmox run is using ";
  // The spinner's last frame stands where "done." would.
  if (run.status != 1 || !run.err.empty() || run.out.rfind(start, 0) != 0) return "";
  std::size_t at = run.out.find(error, start.size());
  if (at == std::string::npos || at > start.size() + 1 || run.out.substr(run.out.size() - 2) != ".\n") return "";
  std::size_t from = at + error.size();
  return run.out.substr(from, run.out.size() - 2 - from);
}

// A FIFO whose pipe is full: a run that writes its bulletin into it waits
// there, holding its locks, until Drain() makes room.
class FullFifo {
 public:
  explicit FullFifo(const fs::path& path) {
    fs::remove(path);
    ok_ = ::mkfifo(path.c_str(), 0644) == 0;
    reader_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
    const std::string block(4096, 'x');
    while (writer >= 0 && ::write(writer, block.data(), block.size()) > 0) {
    }
    if (writer >= 0) ::close(writer);
    ok_ = ok_ && reader_ >= 0 && writer >= 0;
  }
  ~FullFifo() {
    if (reader_ >= 0) ::close(reader_);
  }
  FullFifo(const FullFifo&) = delete;
  FullFifo& operator=(const FullFifo&) = delete;

  bool ok() const { return ok_; }
  // Empties the pipe; a bulletin fits into it whole.
  void Drain() {
    char buffer[4096];
    while (::read(reader_, buffer, sizeof buffer) > 0) {
    }
  }

 private:
  bool ok_ = false;
  int reader_ = -1;
};

class AnotherAccountTest : public velmox::test::ScratchDirectoryTest {
 protected:
  // A directory of the scratch directory holding the example INI file and log.
  fs::path Bbs(const std::string& name) const {
    fs::path bbs = dir_ / name;
    fs::create_directories(bbs);
    for (const char* file : {"VELMOX.INI", "sorvik.log"}) velmox::test::CopyExample(file, bbs / file);
    return bbs;
  }
  static ProcessOutcome Velmox(const fs::path& dir, const std::vector<std::string>& arguments = {},
                               const std::function<void()>& in_child = {}) {
    return Process(VELMOX_BINARY, dir, arguments, in_child).Wait();
  }
  static ProcessOutcome Check(const fs::path& dir, const std::vector<std::string>& arguments = {},
                              const std::function<void()>& in_child = {}) {
    return Process(VELMOX_CHECK_BINARY, dir, arguments, in_child).Wait();
  }
  // The scratch directory is root's alone (mkdtemp); this lets nobody in.
  void LetEveryoneIn() const { fs::permissions(dir_, fs::perms(0755)); }
};

// ---------------------------------------------------------------------------
// The INI file: only one that no account but the running one and root can change.

TEST_F(AnotherAccountTest, AnIniFileAnotherAccountCouldChangeStopsTheRunBeforeAnythingIsWritten) {
  if (!IsRoot()) GTEST_SKIP() << "needs root, to give files and directories to another account";
  auto link = [](const fs::path& at, const fs::path& to, uid_t owner) {
    fs::create_symlink(to, at);
    GiveTo(at, owner, owner);
  };
  struct Case {
    const char* name;
    // Makes the case of the BBS directory `bbs` under `root`; gives the reason.
    std::function<std::string(const fs::path& root, const fs::path& bbs)> set_up;
    std::string bbs = "bbs";    // where the run starts, under `root`
    std::string argument = "";  // the INI file's path on the command line; none: VELMOX.INI
  };
  const std::vector<Case> cases = {
      {"the INI file belongs to nobody",
       [](const fs::path&, const fs::path& bbs) {
         GiveTo(bbs / "VELMOX.INI");
         return std::string("it belongs to nobody");
       }},
      {"mode 0664",
       [](const fs::path&, const fs::path& bbs) {
         fs::permissions(bbs / "VELMOX.INI", fs::perms(0664));
         return std::string("group root may write it");
       }},
      {"mode 0666",
       [](const fs::path&, const fs::path& bbs) {
         fs::permissions(bbs / "VELMOX.INI", fs::perms(0666));
         return std::string("group root may write it");
       }},
      {"mode 0606",
       [](const fs::path&, const fs::path& bbs) {
         fs::permissions(bbs / "VELMOX.INI", fs::perms(0606));
         return std::string("others may write it");
       }},
      {"its directory 0777, not sticky",
       [](const fs::path&, const fs::path& bbs) {
         fs::permissions(bbs, fs::perms(0777));
         return "group root may write the directory " + bbs.string();
       }},
      {"its directory belongs to nobody",
       [](const fs::path&, const fs::path& bbs) {
         GiveTo(bbs);
         return "the directory " + bbs.string() + " belongs to nobody";
       }},
      {"a sticky directory of nobody's",
       [](const fs::path&, const fs::path& bbs) {
         GiveTo(bbs);
         fs::permissions(bbs, fs::perms(01777));
         return "the directory " + bbs.string() + " belongs to nobody";
       }},
      {"root's link to nobody's file",
       [&](const fs::path&, const fs::path& bbs) {
         fs::rename(bbs / "VELMOX.INI", bbs / "theirs.ini");
         GiveTo(bbs / "theirs.ini");
         link(bbs / "VELMOX.INI", "theirs.ini", 0);
         return std::string("it belongs to nobody");
       }},
      {"nobody's link to root's file",
       [&](const fs::path&, const fs::path& bbs) {
         fs::rename(bbs / "VELMOX.INI", bbs / "mine.ini");
         link(bbs / "VELMOX.INI", bbs / "mine.ini", kNobody);
         return "the link " + (bbs / "VELMOX.INI").string() + " belongs to nobody";
       }},
      {"nobody's link to nobody's file",
       [&](const fs::path&, const fs::path& bbs) {
         fs::rename(bbs / "VELMOX.INI", bbs / "theirs.ini");
         GiveTo(bbs / "theirs.ini");
         link(bbs / "VELMOX.INI", "theirs.ini", kNobody);
         return "the link " + (bbs / "VELMOX.INI").string() + " belongs to nobody";
       }},
      {"root's link to nobody's link to root's file",
       [&](const fs::path& root, const fs::path& bbs) {
         fs::rename(bbs / "VELMOX.INI", bbs / "mine.ini");
         fs::create_directory(root / "theirs");
         GiveTo(root / "theirs");
         link(root / "theirs" / "VELMOX.INI", bbs / "mine.ini", kNobody);
         link(bbs / "VELMOX.INI", root / "theirs" / "VELMOX.INI", 0);
         return "the directory " + (root / "theirs").string() + " belongs to nobody";
       }},
      {"root's link in a directory others may write",
       [&](const fs::path& root, const fs::path& bbs) {
         fs::create_directory(root / "pub");
         fs::permissions(root / "pub", fs::perms(0757));
         link(root / "pub" / "VELMOX.INI", bbs / "VELMOX.INI", 0);
         return "others may write the directory " + (root / "pub").string();
       },
       "bbs", "../pub/VELMOX.INI"},
      {"a directory above it that others may write",
       [](const fs::path& root, const fs::path&) {
         fs::permissions(root / "shared", fs::perms(0757));
         return "others may write the directory " + (root / "shared").string();
       },
       "shared/bbs"},
  };
  for (const Case& c : cases) {
    Empty();
    const fs::path root = dir_ / "case";
    const fs::path bbs = Bbs("case/" + c.bbs);
    const std::string reason = c.set_up(root, bbs);
    const std::string typed = c.argument.empty() ? "VELMOX.INI" : c.argument;
    std::vector<std::string> arguments;
    if (!c.argument.empty()) arguments.push_back(c.argument);
    const auto before = Tree(dir_);

    ProcessOutcome run = Velmox(bbs, arguments);
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_EQ(run.out, kBanner) << c.name;
    EXPECT_EQ(run.err, "Error: cannot use " + Upper(typed) + ": " + reason + Advice(reason, bbs / "VELMOX.INI") + "\n")
        << c.name;
    EXPECT_EQ(Tree(dir_), before) << c.name << ": the bulletin, the log and VELMOX.TMP are as they were";

    ProcessOutcome check = Check(bbs, arguments);
    const std::string finding = typed + ": error: cannot use " + typed + ": " + reason +
                                Advice(reason, bbs / "VELMOX.INI") + "\n";
    EXPECT_EQ(check.status, 1) << c.name;
    EXPECT_NE(("\n" + check.out).find("\n" + finding), std::string::npos) << c.name << "\n" << check.out;
    EXPECT_EQ(Tree(dir_), before) << c.name;
  }
}

TEST_F(AnotherAccountTest, AStickyDirectoryAndAnAccountsOwnFilesAreTrusted) {
  if (!IsRoot()) GTEST_SKIP() << "needs root, to run velmox as another account";
  const std::string transcript = ReadWholeFile(Example("expected/transcript.txt"));
  const std::string bulletin = ReadWholeFile(Example("expected/bulletin.pcb"));

  // Root's INI file in a directory like /tmp: only its owner may rename or
  // delete it there.
  fs::path sticky = Bbs("sticky");
  fs::permissions(sticky, fs::perms(01777));
  ProcessOutcome check = Check(sticky);
  EXPECT_EQ(check.status, 0) << check.out;
  ProcessOutcome run = Velmox(sticky);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, transcript);
  EXPECT_EQ(ReadWholeFile(sticky / "bulletin.pcb"), bulletin);

  // nobody on its own files in its own directory.
  LetEveryoneIn();
  fs::path own = Bbs("own");
  for (const fs::path& path : {own, own / "VELMOX.INI", own / "sorvik.log"}) ASSERT_TRUE(GiveTo(path));
  check = Check(own, {}, AsAccount());
  if (Unreachable(check)) GTEST_SKIP() << "the account nobody cannot reach " << VELMOX_CHECK_BINARY;
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_EQ(check.out, "VELMOX.INI: ok: velmox would read sorvik.log and write bulletin.pcb and condense the log\n");
  run = Velmox(own, {}, AsAccount());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, transcript);
  EXPECT_EQ(ReadWholeFile(own / "bulletin.pcb"), bulletin);
  EXPECT_EQ(StatOf(own / "bulletin.pcb").st_uid, kNobody);
  EXPECT_EQ(ReadWholeFile(own / "sorvik.log"), ReadWholeFile(Example("expected/sorvik.log")));
  EXPECT_EQ(StatOf(own / "sorvik.log").st_uid, kNobody);
}

// In a sticky directory, as /tmp, only a file's owner (and the directory's)
// may delete it: a file of another account at a temporary name is not what a
// killed run left, and root does not delete it on velmox's behalf.
TEST_F(AnotherAccountTest, AnotherAccountsFileAtATemporaryNameInAStickyDirectoryIsLeftAlone) {
  if (!IsRoot()) GTEST_SKIP() << "needs root, to give a file to another account";
  fs::path sticky = Bbs("sticky");
  fs::permissions(sticky, fs::perms(01777));
  const std::string log = ReadWholeFile(sticky / "sorvik.log");
  for (const char* name : {"VELMOX.TMP", "bulletin.pcb.velmox-new"}) {
    SCOPED_TRACE(name);
    WriteWholeFile(sticky / name, "nobody's own file\n");
    ASSERT_TRUE(GiveTo(sticky / name));
    ProcessOutcome check = Check(sticky);
    EXPECT_EQ(check.status, 1) << check.out;
    EXPECT_NE(check.out.find(std::string(name) + ": error: another account's file stands at this temporary name"),
              std::string::npos)
        << check.out;
    ProcessOutcome run = Velmox(sticky);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, std::string("Error: cannot create ") + name +
                           ": it exists and belongs to nobody, whose file velmox does not delete in a sticky "
                           "directory\n");
    EXPECT_EQ(ReadWholeFile(sticky / name), "nobody's own file\n");
    EXPECT_EQ(ReadWholeFile(sticky / "sorvik.log"), log);
    EXPECT_FALSE(fs::exists(sticky / "bulletin.pcb"));
    fs::remove(sticky / name);
  }
  // A leftover of the running account is what a killed run left: replaced.
  WriteWholeFile(sticky / "VELMOX.TMP", "left by a killed run\n");
  EXPECT_EQ(Velmox(sticky).status, 0);
  EXPECT_FALSE(fs::exists(sticky / "VELMOX.TMP"));
}

// ---------------------------------------------------------------------------
// Locks: every account meets them, and nobody else can take them away.

TEST_F(AnotherAccountTest, ARootRunAndARunOfTheBbssAccountExcludeEachOtherInBothOrders) {
  if (!IsRoot()) GTEST_SKIP() << "needs root, to run velmox as another account";
  LetEveryoneIn();
  // nobody's BBS with its own INI file; root's INI file elsewhere names the
  // same log and bulletin (a FIFO, so that a run can be held at it).
  fs::path bbs = Bbs("bbs");
  fs::path mine = dir_ / "root";
  fs::create_directory(mine);
  std::string ini = ReadWholeFile(bbs / "VELMOX.INI");
  for (const char* name : {"sorvik.log", "bulletin.pcb"}) {
    std::size_t at = ini.find(std::string("=") + name + "\r\n");
    ASSERT_NE(at, std::string::npos) << name;
    ini.insert(at + 1, bbs.string() + "/");
  }
  WriteWholeFile(mine / "VELMOX.INI", ini);
  const std::string log = ReadWholeFile(bbs / "sorvik.log");
  const std::string condensed = ReadWholeFile(Example("expected/sorvik.log"));

  struct Order {
    const char* name;
    fs::path held_in, refused_in;
    std::function<void()> held_as, refused_as;
    std::string busy;  // what the refused run names
  };
  const std::vector<Order> orders = {
      {"root holds the lock", mine, bbs, {}, AsAccount(), "VELMOX.TMP"},
      {"nobody holds the lock", bbs, mine, AsAccount(), {}, (bbs / "sorvik.log").string()},
  };
  for (const Order& order : orders) {
    WriteWholeFile(bbs / "sorvik.log", log);
    for (const fs::path& path : {bbs, bbs / "VELMOX.INI", bbs / "sorvik.log"}) ASSERT_TRUE(GiveTo(path));
    // Root's FIFO, which both accounts may write: a run writes only into a
    // device or FIFO of its own account or root's.
    FullFifo fifo(bbs / "bulletin.pcb");
    ASSERT_TRUE(fifo.ok());
    fs::permissions(bbs / "bulletin.pcb", fs::perms(0666));

    Process held(VELMOX_BINARY, order.held_in, {}, order.held_as);
    bool holding = WaitFor(order.held_in / "VELMOX.TMP", held.pid());
    ProcessOutcome refused = Velmox(order.refused_in, {}, order.refused_as);
    fifo.Drain();
    ProcessOutcome done = held.Wait();
    if (Unreachable(refused) || Unreachable(done)) GTEST_SKIP() << "the account nobody cannot reach " << VELMOX_BINARY;
    ASSERT_TRUE(holding) << order.name << ": the held run ended early: " << done.out << done.err;
    EXPECT_EQ(BusyWith(refused), order.busy) << order.name << "\n" << refused.out << refused.err;
    EXPECT_EQ(done.status, 0) << order.name << ": " << done.err;
    EXPECT_EQ(ReadWholeFile(bbs / "sorvik.log"), condensed) << order.name;
    EXPECT_EQ(StatOf(bbs / "sorvik.log").st_uid, kNobody) << order.name;
    EXPECT_FALSE(fs::exists(bbs / "VELMOX.TMP")) << order.name;
    EXPECT_FALSE(fs::exists(mine / "VELMOX.TMP")) << order.name;
  }
}

// The entries of the shared directories where a lock file could go that may
// be a run's: all of /run/lock and /var/lock; in /tmp, what is not another
// test's scratch directory or output and either names velmox or belongs to
// nobody.
std::set<std::string> SharedEntries() {
  std::set<std::string> entries;
  for (const char* dir : {"/run/lock", "/var/lock", "/tmp"}) {
    std::error_code error;
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
      const std::string name = it->path().filename();
      if (std::string(dir) == "/tmp") {
        if (name.rfind("velmox-test-", 0) == 0 || name.rfind("velmox-process-", 0) == 0) continue;
        bool velmox = Upper(name).find("VELMOX") != std::string::npos;
        if (!velmox && StatOf(it->path()).st_uid != kNobody) continue;
      }
      entries.insert(it->path().string());
    }
  }
  return entries;
}

TEST_F(AnotherAccountTest, NoRunCreatesAnythingInTheSharedLockOrTemporaryDirectories) {
  const std::set<std::string> before = SharedEntries();
  fs::path bbs = Bbs("bbs");
  EXPECT_EQ(Velmox(bbs).status, 0);
  {
    // A run refused because the directory is locked.
    int held = ::open(bbs.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    EXPECT_EQ(BusyWith(Velmox(bbs)), "VELMOX.TMP");
    ::close(held);
  }
  if (IsRoot()) {
    LetEveryoneIn();
    fs::path own = Bbs("own");
    for (const fs::path& path : {own, own / "VELMOX.INI", own / "sorvik.log"}) ASSERT_TRUE(GiveTo(path));
    ProcessOutcome theirs = Velmox(own, {}, AsAccount());
    EXPECT_TRUE(theirs.status == 0 || Unreachable(theirs)) << theirs.err;
  }
  std::set<std::string> made;
  for (const std::string& entry : SharedEntries()) {
    if (!before.count(entry)) made.insert(entry);
  }
  EXPECT_EQ(made, std::set<std::string>{});
}

TEST_F(AnotherAccountTest, AnAccountThatCannotReachTheBbssDirectoriesCannotTakeARunsLockAway) {
  if (!IsRoot()) GTEST_SKIP() << "needs root, to act as another account";
  // The scratch directory is root's alone: nobody cannot reach the BBS.
  fs::path bbs = Bbs("bbs");
  FullFifo fifo(bbs / "bulletin.pcb");
  ASSERT_TRUE(fifo.ok());
  Process held(VELMOX_BINARY, bbs, {});
  ASSERT_TRUE(WaitFor(bbs / "VELMOX.TMP", held.pid()));

  // nobody tries the directory itself, then locks what it can reach
  // outside it and leaves names where lock files used to be; it keeps its
  // locks until told.
  int ready[2], end[2];
  ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(end, O_CLOEXEC), 0);
  const std::string bbs_path = bbs.string();
  AccountProcess mallory([&]() -> int {
    ::close(ready[0]);
    ::close(end[1]);
    if (::open(bbs_path.c_str(), O_RDONLY | O_DIRECTORY) >= 0 || errno != EACCES) return 10;
    std::vector<int> locked;
    for (const char* dir : {"/", "/tmp", "/run/lock", "/var/lock"}) {
      int fd = ::open(dir, O_RDONLY | O_DIRECTORY);
      if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) locked.push_back(fd);
    }
    if (locked.size() < 2) return 11;
    char byte = 'y', ignored;
    if (::write(ready[1], &byte, 1) != 1 || ::read(end[0], &ignored, 1) < 0) return 12;
    return 0;
  });
  ::close(ready[1]);
  ::close(end[0]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "nobody could not set up its locks";

  // The run's lock still holds, and runs elsewhere go on as before.
  EXPECT_EQ(BusyWith(Velmox(bbs)), "VELMOX.TMP");
  fs::path other = Bbs("other");
  ProcessOutcome elsewhere = Velmox(other);
  EXPECT_EQ(elsewhere.status, 0) << elsewhere.err;

  ::close(end[1]);
  ::close(ready[0]);
  EXPECT_EQ(mallory.Wait(), 0) << "10: it reached the BBS's directory; 11: it locked nothing; 12: pipe";
  fifo.Drain();
  ProcessOutcome done = held.Wait();
  EXPECT_EQ(done.status, 0) << done.err;
  EXPECT_EQ(ReadWholeFile(bbs / "sorvik.log"), ReadWholeFile(Example("expected/sorvik.log")));
}

// velmox-view refusing another account's link to root's 0600 file, its bytes
// shown nowhere, is ViewTest.AnotherAccountsLinkLeadsOnlyToThatAccountsFile.

// ---------------------------------------------------------------------------
// Control bytes in a value, on a terminal.

const std::string kHostileName = "\x1b]0;owned\a\x1b[2J";

TEST_F(AnotherAccountTest, ControlBytesInAValueNeverReachATerminalFromVelmox) {
  WriteWholeFile(dir_ / "VELMOX.INI", "[Config]\r\nLogFile=" + kHostileName + "\r\nOutputFile=bulletin.pcb\r\n");
  std::string shown = OnATerminal(VELMOX_BINARY, dir_, {});
  if (shown == "no pseudo-terminal") GTEST_SKIP() << "no pseudo-terminal here";
  EXPECT_EQ(shown.find("\x1b]"), std::string::npos) << "a title sequence";
  EXPECT_EQ(shown.find("\x1b[2J"), std::string::npos) << "a clear-screen sequence";
  // The name as the PC console shows it: the glyphs of ESC and BEL.
  const std::string glyphs = "\xE2\x86\x90]0;owned\xE2\x80\xA2\xE2\x86\x90[2J";
  EXPECT_NE(shown.find("Error: Log file " + glyphs + " does not exist."), std::string::npos) << shown;
  EXPECT_NE(shown.find("velmox: " + glyphs + ": the log does not exist"), std::string::npos) << shown;
}

// velmox-check writes control bytes of values as \xHH.
TEST_F(AnotherAccountTest, ControlBytesInAValueNeverReachATerminalFromVelmoxCheck) {
  WriteWholeFile(dir_ / "VELMOX.INI", "[Config]\r\nLogFile=" + kHostileName + "\r\nOutputFile=bulletin.pcb\r\n");
  std::string shown = OnATerminal(VELMOX_CHECK_BINARY, dir_, {});
  if (shown == "no pseudo-terminal") GTEST_SKIP() << "no pseudo-terminal here";
  EXPECT_EQ(shown.find('\x1b'), std::string::npos) << shown;
  EXPECT_EQ(shown.find('\a'), std::string::npos) << shown;
  EXPECT_NE(Upper(shown).find(Upper("\\x1b]0;owned\\x07\\x1b[2J: error: the log does not exist")), std::string::npos)
      << shown;
}

// ---------------------------------------------------------------------------
// Files swapped under a run.

TEST_F(AnotherAccountTest, AnIniFileSwappedInMidRunIsNeverRead) {
  const std::string ini = ReadWholeFile(Example("VELMOX.INI"));
  const std::string planted = "[Config]\r\nLogFile=planted.log\r\nOutputFile=planted.pcb\r\n[Options]\r\nNumRuns=1\r\n";
  struct Case {
    const char* name;
    std::function<void(const fs::path& at)> plant;
  };
  const std::vector<Case> cases = {
      {"another file", [&](const fs::path& at) { WriteWholeFile(at, planted); }},
      {"a FIFO", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); }},
      {"a link to another INI file",
       [&](const fs::path& at) {
         WriteWholeFile(dir_ / "planted.ini", planted);
         fs::create_symlink("planted.ini", at);
       }},
  };
  for (const Case& c : cases) {
    Empty();
    WriteWholeFile(dir_ / "VELMOX.INI", ini);
    fs::copy_file(Example("sorvik.log"), dir_ / "sorvik.log");
    fs::copy_file(Example("sorvik.log"), dir_ / "planted.log");
    // Held at its first lookup: the run has opened the INI file and trusted
    // it, and reads every setting from it still to come.
    HeldRun run(dir_, {}, At(Operation::kRead, "VELMOX.INI"));
    ASSERT_TRUE(run.Held()) << c.name;
    fs::rename(dir_ / "VELMOX.INI", dir_ / "OLD.INI");
    c.plant(dir_ / "VELMOX.INI");
    ProcessOutcome outcome = run.Wait();
    EXPECT_EQ(outcome.status, 0) << c.name << ": " << outcome.err;
    EXPECT_EQ(ReadWholeFile(dir_ / "bulletin.pcb"), ReadWholeFile(Example("expected/bulletin.pcb"))) << c.name;
    EXPECT_EQ(ReadWholeFile(dir_ / "sorvik.log"), ReadWholeFile(Example("expected/sorvik.log"))) << c.name;
    EXPECT_FALSE(fs::exists(dir_ / "planted.pcb")) << c.name;
    EXPECT_EQ(ReadWholeFile(dir_ / "planted.log"), ReadWholeFile(Example("sorvik.log"))) << c.name;
  }
}

// velmox and velmox-check started in a directory that is deleted before
// they run, with the INI file found there and named from "/": each says that
// it cannot use the current directory, and nothing is written.
TEST_F(AnotherAccountTest, ARunOrACheckInADeletedWorkingDirectoryStopsWithAMessage) {
  const struct {
    const char* program;
    std::string binary;
    std::vector<int> statuses;
    bool banner;    // its output starts with velmox's banner
    bool only_err;  // the message is the whole of its standard error
  } programs[] = {
      {"velmox", VELMOX_BINARY, {1}, true, true},
      {"velmox-check", VELMOX_CHECK_BINARY, {1, 2}, false, false},
  };
  const std::string message = "cannot use the current directory: No such file or directory\n";
  fs::path bbs = Bbs("bbs");
  const fs::path gone = dir_ / "gone";
  auto removed = [&] {
    if (::rmdir(gone.c_str()) != 0) ::_exit(125);
  };
  for (const auto& p : programs) {
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{}, {(bbs / "VELMOX.INI").string()}}) {
      const std::string name = std::string(p.program) + " " + (arguments.empty() ? "VELMOX.INI" : arguments[0]);
      fs::create_directory(gone);
      ProcessOutcome run = Process(p.binary, gone, arguments, removed).Wait();
      EXPECT_EQ(run.signal, 0) << name;
      EXPECT_NE(std::find(p.statuses.begin(), p.statuses.end(), run.status), p.statuses.end())
          << name << ": " << run.status;
      if (p.banner) {
        EXPECT_EQ(run.out.rfind(kBanner, 0), 0u) << name;
      }
      if (p.only_err) {
        EXPECT_EQ(run.err, "Error: " + message) << name;
      } else {
        EXPECT_NE((run.out + run.err).find(message), std::string::npos) << name << "\n" << run.out << run.err;
      }
    }
    EXPECT_EQ(ReadWholeFile(bbs / "sorvik.log"), ReadWholeFile(Example("sorvik.log"))) << p.program;
    EXPECT_EQ(Tree(dir_).size(), 3u) << p.program << ": bbs, its INI file and its log: nothing was written";
  }
}

// ---------------------------------------------------------------------------
// nobody, in the group that may write the BBS's directory, against root's
// runs.  Root's INI file lies where only root can change it; the run starts
// in the BBS's directory.

class AttackTest : public AnotherAccountTest {
 protected:
  void SetUp() override {
    AnotherAccountTest::SetUp();
    if (!IsRoot()) GTEST_SKIP() << "needs root, to act as another account";
    LetEveryoneIn();
    bbs_ = Bbs("bbs");
    fs::rename(bbs_ / "VELMOX.INI", dir_ / "VELMOX.INI");
    ASSERT_EQ(::chown(bbs_.c_str(), 0, kNogroup), 0);
    fs::permissions(bbs_, fs::perms(0775));
    // nobody's own directory, with a directory of files it publishes.
    mallory_ = dir_ / "mallory";
    fs::create_directories(mallory_ / "pub");
    for (const fs::path& path : {mallory_, mallory_ / "pub"}) ASSERT_TRUE(GiveTo(path));
    // Root's file that nobody wants to overwrite.
    victim_ = dir_ / "victim";
    fs::create_directory(victim_);
  }
  ProcessOutcome RootRun() const { return Velmox(bbs_, {(dir_ / "VELMOX.INI").string()}); }
  // Runs `act` as nobody in its groups; gives its status.
  static int AsMallory(const std::function<int()>& act) { return velmox::test::RunAs(act, kNobody, kNogroup); }

  fs::path bbs_, mallory_, victim_;
};

TEST_F(AttackTest, HardLinksPlantedAtEveryNameVelmoxCreatesLeaveTheirFileAlone) {
  const std::string expected_log = ReadWholeFile(Example("expected/sorvik.log"));
  const std::string expected_bulletin = ReadWholeFile(Example("expected/bulletin.pcb"));
  const std::string log = ReadWholeFile(bbs_ / "sorvik.log");
  for (const char* name : {"VELMOX.TMP", "bulletin.pcb.velmox-new", "sorvik.log.velmox-new", "sorvik.log.velmox-rescue",
                           "sorvik.log.velmox-rescue.1"}) {
    WriteWholeFile(bbs_ / "sorvik.log", log);
    const fs::path own = mallory_ / "own";
    const fs::path planted = bbs_ / name;
    ASSERT_EQ(AsMallory([&] {
                WriteWholeFile(own, "mallory's");
                return ::link(own.c_str(), planted.c_str()) == 0 ? 0 : 1;
              }),
              0)
        << name;
    ProcessOutcome run = RootRun();
    EXPECT_EQ(run.status, 0) << name << ": " << run.err;
    EXPECT_EQ(ReadWholeFile(own), "mallory's") << name;
    EXPECT_EQ(StatOf(own).st_uid, kNobody) << name;
    EXPECT_EQ(ReadWholeFile(bbs_ / "sorvik.log"), expected_log) << name;
    EXPECT_EQ(ReadWholeFile(bbs_ / "bulletin.pcb"), expected_bulletin) << name;
    fs::remove(own);
    fs::remove(planted);
  }
}

// The bulletin is nobody's link to nobody's own file, which a run may
// replace.  Once the run has found it, nobody puts a link to root's
// directory in place of its own directory: the run writes the bulletin where
// the name now leads, over root's file of the same name - unless every step
// works in the directory the run found.
TEST_F(AttackTest, ABulletinsDirectorySwappedMidRunNeverLeadsTheRunToAnotherFile) {
  WriteWholeFile(victim_ / "passwd", "root:x:0:0:precious\n");
  const fs::path theirs = mallory_ / "pub" / "passwd";
  ASSERT_EQ(AsMallory([&] {
              WriteWholeFile(theirs, "nobody's bulletin");
              return ::symlink(theirs.c_str(), (bbs_ / "bulletin.pcb").c_str());
            }),
            0);
  // Held as it reads the log: the bulletin has been found.
  HeldRun run(bbs_, {(dir_ / "VELMOX.INI").string()}, At(Operation::kRead, "sorvik.log"));
  ASSERT_TRUE(run.Held());
  ASSERT_EQ(AsMallory([&] {
              fs::rename(mallory_ / "pub", mallory_ / "pub.old");
              fs::create_directory_symlink(victim_, mallory_ / "pub");
              return 0;
            }),
            0);
  ProcessOutcome outcome = run.Wait();
  EXPECT_EQ(ReadWholeFile(victim_ / "passwd"), "root:x:0:0:precious\n") << outcome.out << outcome.err;
  EXPECT_EQ(Tree(victim_).size(), 1u);
}

// The log is nobody's link to nobody's own file, which a run may condense.
// Right after the run's last look at the log, before the rename, nobody
// appends to it and swaps its directory for a link to root's: the run
// renames the condensed log over root's file of the same name, and gives it
// nobody's owner and nobody's lines - unless every step works in the
// directory the run found.
TEST_F(AttackTest, ALogsDirectorySwappedBeforeTheRenameNeverLeadsTheRunToAnotherFile) {
  WriteWholeFile(victim_ / "profile.sh", "precious\n");
  const fs::path theirs = mallory_ / "pub" / "profile.sh";
  fs::copy_file(bbs_ / "sorvik.log", theirs);
  ASSERT_TRUE(GiveTo(theirs));
  ASSERT_EQ(AsMallory([&] {
              fs::remove(bbs_ / "sorvik.log");
              return ::symlink(theirs.c_str(), (bbs_ / "sorvik.log").c_str());
            }),
            0);
  // Held at the rename of the condensed log over the log.
  HeldRun run(bbs_, {(dir_ / "VELMOX.INI").string()}, At(Operation::kRename, "profile.sh"));
  ASSERT_TRUE(run.Held());
  ASSERT_EQ(AsMallory([&] {
              std::ofstream(theirs, std::ios::app) << "nobody's line\r\n";
              fs::rename(mallory_ / "pub", mallory_ / "pub.old");
              fs::create_directory_symlink(victim_, mallory_ / "pub");
              return 0;
            }),
            0);
  ProcessOutcome outcome = run.Wait();
  EXPECT_TRUE(ReadWholeFile(victim_ / "profile.sh") == "precious\n") << "root's file holds nobody's log now";
  EXPECT_EQ(StatOf(victim_ / "profile.sh").st_uid, 0u);
}

// nobody puts a FIFO in the bulletin's place, opens it and never reads: the
// run writes the bulletin into it and waits there for ever, holding its
// locks, so that every later run is refused.
//
// A device or FIFO of another account is never written into.
TEST_F(AttackTest, AFifoOfAnotherAccountAsTheBulletinNeverHoldsTheRun) {
  // nobody's FIFO, full, with nobody's reader that never reads.
  const fs::path fifo = bbs_ / "bulletin.pcb";
  int ready[2], end[2];
  ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(end, O_CLOEXEC), 0);
  AccountProcess mallory(
      [&]() -> int {
        ::close(ready[0]);
        ::close(end[1]);
        FullFifo full(fifo);
        char byte = full.ok() ? 'y' : 'n', ignored;
        if (::write(ready[1], &byte, 1) != 1 || ::read(end[0], &ignored, 1) < 0) return 12;
        return 0;
      },
      kNobody, kNogroup);
  ::close(ready[1]);
  ::close(end[0]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 'y');
  Process run(VELMOX_BINARY, bbs_, {(dir_ / "VELMOX.INI").string()});
  // Either the run ends, or it sits in write(2) for good.
  bool waiting = false;
  velmox::test::LoopBound bound("the run ends or waits in write(2)", 60000);
  while (Running(run.pid()) && !waiting && bound.Another()) {
    const std::string proc = "/proc/" + std::to_string(run.pid());
    std::string call = ReadWholeFile(proc + "/syscall");  // "1 0x<fd> ...": in write(2) on <fd>
    if (call.rfind("1 0x", 0) == 0) {
      std::error_code error;
      fs::path to = fs::read_symlink(proc + "/fd/" + std::to_string(std::stoi(call.substr(4), nullptr, 16)), error);
      waiting = to == fifo;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ::close(end[1]);  // nobody closes its reader: the run's write fails
  ProcessOutcome outcome = run.Wait();
  mallory.Wait();
  EXPECT_FALSE(waiting) << "the run waited on nobody's FIFO";
  EXPECT_EQ(outcome.signal, 0);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_NE(outcome.err.find("Error: cannot write bulletin.pcb: it is a device or FIFO of another account (nobody)"),
            std::string::npos)
      << outcome.err;
}

}  // namespace
