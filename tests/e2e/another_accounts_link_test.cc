// nobody, in the group that may write the BBS's directory, against root's
// runs of the real binary once every file's directory is held: the ways that
// still lead a run to root's own files.  Each test needs root (to act as the
// account nobody, 65534) and skips elsewhere.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/account.h"
#include "support/e2e.h"
#include "support/held_run.h"
#include "support/process.h"
#include "support/scratch_directory.h"

namespace {

namespace fs = std::filesystem;

using velmox::test::AccountProcess;
using velmox::test::At;
using velmox::test::GiveTo;
using velmox::test::HeldRun;
using velmox::test::IsRoot;
using velmox::test::kNobody;
using velmox::test::kNogroup;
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

// Root's INI file where only root can change it, naming files in the BBS's
// directory, which is root's and which group nogroup may write; nobody's
// own directory beside it; and root's directory of files nobody wants
// written.
class AnotherAccountsLinkTest : public velmox::test::ScratchDirectoryTest {
 protected:
  void SetUp() override {
    ScratchDirectoryTest::SetUp();
    if (!IsRoot()) GTEST_SKIP() << "needs root, to act as another account";
    fs::permissions(dir_, fs::perms(0755));
    bbs_ = dir_ / "bbs";
    fs::create_directory(bbs_);
    fs::copy_file(Example("sorvik.log"), bbs_ / "sorvik.log");
    ASSERT_EQ(::chown(bbs_.c_str(), 0, kNogroup), 0);
    fs::permissions(bbs_, fs::perms(0775));
    mallory_ = dir_ / "mallory";
    fs::create_directory(mallory_);
    ASSERT_TRUE(GiveTo(mallory_));
    victim_ = dir_ / "victim";
    fs::create_directory(victim_);
    WriteIni("sorvik.log", "bulletin.pcb");
  }

  // Root's INI file: the example with these LogFile and OutputFile.
  void WriteIni(const std::string& log, const std::string& bulletin) const {
    std::string ini = ReadWholeFile(Example("VELMOX.INI"));
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"LogFile=", log}, {"OutputFile=", bulletin}}) {
      std::size_t at = ini.find("\r\n" + key) + 2 + key.size();
      ini.replace(at, ini.find("\r\n", at) - at, value);
    }
    WriteWholeFile(dir_ / "VELMOX.INI", ini);
  }

  ProcessOutcome RootRun() const { return Process(VELMOX_BINARY, bbs_, {(dir_ / "VELMOX.INI").string()}).Wait(); }
  static int AsMallory(const std::function<int()>& act) { return velmox::test::RunAs(act, kNobody, kNogroup); }

  fs::path bbs_, mallory_, victim_;
};

// nobody's link in place of a directory on the way to the bulletin or the
// log ("pub" of "pub/bulletin.pcb") leads the run into root's directory: the
// run replaces root's file of that name there, although the same link put
// at the file's own name is refused ("it belongs to another account than
// the file it leads to") - unless the rule for another account's links holds
// for every link on the way, as the directory is reached and held.
TEST_F(AnotherAccountsLinkTest, AnotherAccountsLinkInTheMiddleOfANameNeverLeadsToRootsFile) {
  struct Case {
    const char* name;
    std::string log, bulletin;  // as the INI file gives them
    const char* victim;         // root's file of that name in root's directory
  };
  const std::vector<Case> cases = {
      {"the bulletin's directory", "sorvik.log", "pub/bulletin.pcb", "bulletin.pcb"},
      {"the log's directory", "pub/sorvik.log", "bulletin.pcb", "sorvik.log"},
  };
  for (const Case& c : cases) {
    fs::remove_all(victim_);
    fs::create_directory(victim_);
    fs::remove(bbs_ / "pub");
    WriteIni(c.log, c.bulletin);
    fs::copy_file(Example("sorvik.log"), victim_ / c.victim);
    const auto before = Tree(victim_);
    ASSERT_EQ(AsMallory([&] { return ::symlink(victim_.c_str(), (bbs_ / "pub").c_str()) == 0 ? 0 : 1; }), 0);

    ProcessOutcome check = Process(VELMOX_CHECK_BINARY, bbs_, {(dir_ / "VELMOX.INI").string()}).Wait();
    EXPECT_NE(check.status, 0) << c.name << ": velmox-check finds nothing wrong\n" << check.out;
    ProcessOutcome run = RootRun();
    EXPECT_EQ(run.status, 1) << c.name << ": " << run.err;
    EXPECT_TRUE(Tree(victim_) == before) << c.name << ": root's " << c.victim << " was replaced";
  }
}

// The bulletin is found as root's FIFO, or root's own file; once the run
// has found it, nobody puts its link to a file of root's in its place (the
// BBS's directory is one nobody may write).  The run then opens the name
// again, following that link:
// - into the FIFO's place it writes the bulletin over the start of root's
//   file (OpenDevice opens without O_NOFOLLOW and never asks whether it
//   opened the file it found);
// - for a file, it takes the owner, group, mode and extended attributes of
//   the file the link leads to (ReadOld opens the name again): the new
//   bulletin is set-user-ID root, or carries another file's capabilities
// - unless what is opened again is the file found at the start, never
// through a last link.
TEST_F(AnotherAccountsLinkTest, ABulletinSwappedForALinkAfterItWasFoundNeverLeadsTheRunToRootsFile) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& bulletin)> found;  // what the run finds, root's
    std::function<void(const fs::path& target)> target;   // root's file nobody's link leads to
  };
  const std::vector<Case> cases = {
      {"a FIFO",
       [](const fs::path& bulletin) {
         ASSERT_EQ(::mkfifo(bulletin.c_str(), 0666), 0);
         ::chmod(bulletin.c_str(), 0666);
       },
       [](const fs::path& target) { WriteWholeFile(target, "root:x:0:0:root:/root:/bin/sh\n"); }},
      {"a file", [](const fs::path& bulletin) { fs::copy_file(Example("expected/bulletin.pcb"), bulletin); },
       [](const fs::path& target) {
         WriteWholeFile(target, "a program\n");
         ::chmod(target.c_str(), 04755);
       }},
  };
  for (const Case& c : cases) {
    fs::remove_all(victim_);
    fs::create_directory(victim_);
    fs::remove(bbs_ / "bulletin.pcb");
    fs::copy_file(Example("sorvik.log"), bbs_ / "sorvik.log", fs::copy_options::overwrite_existing);
    c.found(bbs_ / "bulletin.pcb");
    const fs::path target = victim_ / "passwd";
    c.target(target);
    const auto before = Tree(victim_);

    // Held as it reads the log: the bulletin has been found.
    HeldRun run(bbs_, {(dir_ / "VELMOX.INI").string()}, At(Operation::kRead, "sorvik.log"));
    ASSERT_TRUE(run.Held()) << c.name;
    EXPECT_EQ(AsMallory([&] {
                fs::remove(bbs_ / "bulletin.pcb");
                fs::create_symlink(target, bbs_ / "bulletin.pcb");
                return 0;
              }),
              0)
        << c.name;
    ProcessOutcome outcome = run.Wait();
    EXPECT_TRUE(Tree(victim_) == before) << c.name << ": root's file was written through the link " << outcome.err;
    struct stat made = StatOf(bbs_ / "bulletin.pcb");
    if (S_ISREG(made.st_mode)) {
      EXPECT_EQ(made.st_mode & 07777, 0644u) << c.name << ": the bulletin took the mode of nobody's choice";
    }
  }
}

// The log is found as the BBS's file; once the run has found it, and before
// it opens it, nobody puts its link to a log of root's in its place.  The
// run opened the name again following that link: it read root's log (its
// runs went into the bulletin, which others may read) and renamed the
// condensed copy of it, with root's owner and mode, over nobody's link in
// the BBS's directory - unless the log is opened where it was found, never
// through a last link, and must be the file found.
TEST_F(AnotherAccountsLinkTest, ALogSwappedForALinkAfterItWasFoundIsNeverRead) {
  const fs::path secret = victim_ / "secret.log";
  fs::copy_file(Example("sorvik.log"), secret);
  ::chmod(secret.c_str(), 0640);
  const auto before = Tree(victim_);

  // Held as it opens the log: the log has been found.
  HeldRun run(bbs_, {(dir_ / "VELMOX.INI").string()}, At(Operation::kOpen, "sorvik.log"));
  ASSERT_TRUE(run.Held());
  ASSERT_EQ(AsMallory([&] {
              fs::remove(bbs_ / "sorvik.log");
              fs::create_symlink(secret, bbs_ / "sorvik.log");
              return 0;
            }),
            0);
  ProcessOutcome outcome = run.Wait();
  EXPECT_EQ(outcome.status, 1) << outcome.out << outcome.err;
  EXPECT_TRUE(fs::is_symlink(bbs_ / "sorvik.log")) << "nobody's link was replaced by a file of root's";
  EXPECT_FALSE(fs::exists(bbs_ / "bulletin.pcb")) << "the bulletin was made from root's log";
  EXPECT_TRUE(Tree(victim_) == before);
}

// nobody's link in place of "pub" of "pub/news/bulletin.pcb" leads to
// nobody's own directory, as the rule for another account's links asks;
// but in it stands a directory of root's, "news", with root's file of that
// name.  The run replaced root's file there, which nobody could never have
// replaced itself - unless every directory reached beneath another account's
// link belongs to that account too.
TEST_F(AnotherAccountsLinkTest, AnotherAccountsLinkNeverLeadsIntoADirectoryOfRootsBeneathItsOwn) {
  const fs::path news = mallory_ / "news";
  fs::create_directory(news);
  fs::permissions(news, fs::perms(0755));
  WriteWholeFile(news / "bulletin.pcb", "a program\n");
  ::chmod((news / "bulletin.pcb").c_str(), 04755);
  const auto before = Tree(news);
  WriteIni("sorvik.log", "pub/news/bulletin.pcb");
  ASSERT_EQ(AsMallory([&] { return ::symlink(mallory_.c_str(), (bbs_ / "pub").c_str()) == 0 ? 0 : 1; }), 0);

  ProcessOutcome check = Process(VELMOX_CHECK_BINARY, bbs_, {(dir_ / "VELMOX.INI").string()}).Wait();
  EXPECT_NE(check.status, 0) << "velmox-check finds nothing wrong\n" << check.out;
  ProcessOutcome run = RootRun();
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("it belongs to another account than the file it leads to"), std::string::npos) << run.err;
  EXPECT_TRUE(Tree(news) == before) << "root's file beneath nobody's directory was replaced";
}

}  // namespace
