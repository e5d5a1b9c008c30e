#include "platform/walk.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/file_record.h"
#include "support/memory_file_system.h"
#include "support/scratch_directory.h"

namespace velmox {
namespace {

namespace fs = std::filesystem;

// The kinds and paths of the steps, as "d /", "l /x/link", "f /x/file".
std::vector<std::string> Steps(const Walked& walked) {
  std::vector<std::string> steps;
  for (const WalkStep& step : walked.steps) {
    const char* kind = step.kind == WalkStep::Kind::kDirectory ? "d "
                       : step.kind == WalkStep::Kind::kLink    ? "l "
                       : step.kind == WalkStep::Kind::kFile    ? "f "
                                                               : "- ";
    steps.push_back(kind + step.path);
  }
  return steps;
}

class WalkTest : public test::ScratchDirectoryTest {
 protected:
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  std::unique_ptr<FileSystem> disk_ = MakeRealFileSystem();
};

TEST_F(WalkTest, GoesDownOneNameAtATimeAndFollowsEachLinkWhereItLeads) {
  fs::create_directories(dir_ / "real" / "sub");
  test::WriteWholeFile(dir_ / "real" / "sub" / "file", "x");
  fs::create_directory_symlink("real", dir_ / "link");
  fs::create_symlink("sub/file", dir_ / "real" / "alias");
  const std::string real = fs::canonical(dir_).string() + "/real";
  Walked walked = Walk(*disk_, Path("link/alias"), LastLink::kFollow);
  ASSERT_FALSE(walked.refused);
  EXPECT_EQ(walked.resolved, real + "/sub/file");
  EXPECT_EQ(walked.place.name, "file");
  EXPECT_EQ(walked.place.directory.path(), real + "/sub");
  EXPECT_EQ(walked.named.name, "alias");
  ASSERT_TRUE(walked.named_info);
  EXPECT_EQ(walked.named_info->type, FileType::kLink);
  std::vector<std::string> steps = Steps(walked);
  ASSERT_GE(steps.size(), 5u);
  EXPECT_EQ(steps.front(), "d /");
  EXPECT_EQ(std::vector<std::string>(steps.end() - 5, steps.end()),
            (std::vector<std::string>{"l " + fs::canonical(dir_).string() + "/link", "d " + real,
                                      "l " + real + "/alias", "d " + real + "/sub", "f " + real + "/sub/file"}));
  // Kept, the last link is the file the walk ends at.
  Walked kept = Walk(*disk_, Path("link/alias"), LastLink::kKeep);
  EXPECT_EQ(kept.resolved, real + "/alias");
  EXPECT_EQ(Steps(kept).back(), "f " + real + "/alias");
}

TEST_F(WalkTest, AMissingDirectoryHoldsNothingAndKeepsTheSystemsReason) {
  test::WriteWholeFile(dir_ / "file", "x");
  for (auto [path, error] : {std::pair{"missing/name", ENOENT}, {"file/name", ENOTDIR}}) {
    Walked walked = Walk(*disk_, Path(path), LastLink::kFollow);
    EXPECT_FALSE(walked.place.directory.held()) << path;
    EXPECT_EQ(walked.place.directory.error(), error) << path;
    EXPECT_EQ(walked.place.directory.path(), DirectoryOf(fs::canonical(dir_).string() + "/" + path)) << path;
    EXPECT_EQ(walked.resolved, fs::canonical(dir_).string() + "/" + path) << path;
    EXPECT_FALSE(disk_->Stat(walked.place)) << path;
    try {
      disk_->OpenForReading(walked.place);
      ADD_FAILURE() << path << " opened";
    } catch (const FileError& e) {
      EXPECT_EQ(e.error(), error) << path;
      EXPECT_EQ(e.path(), Path(path));
    }
  }
}

// A relative path starts at the current directory, held, and the
// directories above it are reached through ".." from it: the steps are
// those of the same path written from "/".
class RelativeWalkTest : public WalkTest {
 protected:
  void SetUp() override {
    WalkTest::SetUp();
    before_ = fs::current_path();
    fs::create_directories(dir_ / "bbs" / "pub");
    test::WriteWholeFile(dir_ / "bbs" / "pub" / "file", "x");
    fs::current_path(dir_ / "bbs");
  }
  void TearDown() override {
    fs::current_path(before_);
    WalkTest::TearDown();
  }
  fs::path before_;
};

TEST_F(RelativeWalkTest, TakesTheStepsOfThePathFromTheRoot) {
  const std::string bbs = fs::canonical(dir_ / "bbs").string();
  for (const char* path : {"pub/file", "./pub/../pub/file", "pub/missing", "file"}) {
    Walked relative = Walk(*disk_, path, LastLink::kFollow);
    Walked absolute = Walk(*disk_, bbs + "/" + path, LastLink::kFollow);
    EXPECT_EQ(Steps(relative), Steps(absolute)) << path;
    EXPECT_EQ(relative.resolved, absolute.resolved) << path;
    for (std::size_t i = 0; i < std::min(relative.steps.size(), absolute.steps.size()); ++i) {
      EXPECT_EQ(relative.steps[i].info.id, absolute.steps[i].info.id) << path << ": " << relative.steps[i].path;
      EXPECT_EQ(relative.steps[i].info.owner, absolute.steps[i].info.owner) << path << ": " << relative.steps[i].path;
      EXPECT_EQ(relative.steps[i].info.mode, absolute.steps[i].info.mode) << path << ": " << relative.steps[i].path;
    }
    EXPECT_EQ(relative.place.directory.info().id, absolute.place.directory.info().id) << path;
  }
}

// The current directory is held from the first walk on: moved away, and
// another directory put under its name, a relative path never leads into
// the other one; the run cannot name where it works, and says so.
TEST_F(RelativeWalkTest, StartsAtTheDirectoryHeldNotAtItsName) {
  ASSERT_TRUE(disk_->Stat(Walk(*disk_, "pub/file", LastLink::kFollow).place));
  fs::rename(dir_ / "bbs", dir_ / "moved");
  fs::create_directories(dir_ / "bbs" / "pub");
  test::WriteWholeFile(dir_ / "bbs" / "pub" / "file", "planted");
  try {
    Walk(*disk_, "pub/file", LastLink::kFollow);
    ADD_FAILURE() << "walked by the directory's old name";
  } catch (const FileError& e) {
    EXPECT_STREQ(e.what(), "cannot use the current directory: it was moved while velmox looked at it");
  }
  // From "/" the path leads where it says.
  EXPECT_EQ(Walk(*disk_, (dir_ / "moved" / "pub" / "file").string(), LastLink::kFollow).steps.back().kind,
            WalkStep::Kind::kFile);
}

TEST_F(RelativeWalkTest, ADeletedCurrentDirectoryCannotBeUsed) {
  fs::create_directory(dir_ / "gone");
  fs::current_path(dir_ / "gone");
  fs::remove(dir_ / "gone");
  std::unique_ptr<FileSystem> disk = MakeRealFileSystem();
  try {
    Walk(*disk, "VELMOX.INI", LastLink::kFollow);
    ADD_FAILURE() << "walked in a deleted directory";
  } catch (const FileError& e) {
    EXPECT_STREQ(e.what(), "cannot use the current directory: No such file or directory");
  }
}

// Where only the file's own directory leads to nothing, the walk keeps its
// name in the directory above, held: a look for a name of other case needs
// no second walk.
TEST_F(WalkTest, KeepsTheFilesMissingDirectoryInTheOneAbove) {
  fs::create_directory(dir_ / "PUB");
  Walked walked = Walk(*disk_, Path("pub/bulletin.ans"), LastLink::kFollow);
  ASSERT_TRUE(walked.missing_directory);
  EXPECT_EQ(walked.missing_directory->name, "pub");
  EXPECT_EQ(disk_->OtherCaseName(*walked.missing_directory), "PUB");
  EXPECT_FALSE(Walk(*disk_, Path("pub/deeper/bulletin.ans"), LastLink::kFollow).missing_directory);
  EXPECT_FALSE(Walk(*disk_, Path("PUB/bulletin.ans"), LastLink::kFollow).missing_directory);
}

TEST_F(WalkTest, LinksInACircleEndTheWalk) {
  fs::create_symlink("b", dir_ / "a");
  fs::create_symlink("a", dir_ / "b");
  Walked walked = Walk(*disk_, Path("a"), LastLink::kFollow);
  ASSERT_TRUE(walked.refused);
  EXPECT_EQ(walked.refused->error(), ELOOP);
  EXPECT_THROW(RecordFile(*disk_, Path("a"), Path("a")), FileError);
}

// Another account's link, on the way or at the end, leads only to that
// account's own directory or file.
TEST_F(WalkTest, AnotherAccountsLinkLeadsOnlyToThatAccountsOwn) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give links to another account";
  fs::create_directory(dir_ / "roots");
  test::WriteWholeFile(dir_ / "roots" / "file", "x");
  fs::create_directory(dir_ / "theirs");
  test::WriteWholeFile(dir_ / "theirs" / "file", "x");
  ASSERT_EQ(::chown((dir_ / "theirs").c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chown((dir_ / "theirs" / "file").c_str(), 65534, 65534), 0);
  fs::create_directory(dir_ / "theirs" / "roots");  // root's, in their directory
  test::WriteWholeFile(dir_ / "theirs" / "roots" / "file", "x");
  auto link = [&](const char* name, const char* target) {
    fs::create_symlink(target, dir_ / name);
    ASSERT_EQ(::lchown((dir_ / name).c_str(), 65534, 65534), 0);
  };
  link("to-roots", "roots");
  link("to-theirs", "theirs");
  link("file-of-roots", "roots/file");
  link("file-of-theirs", "theirs/file");
  EXPECT_TRUE(Walk(*disk_, Path("to-roots/file"), LastLink::kFollow).refused);
  EXPECT_TRUE(Walk(*disk_, Path("file-of-roots"), LastLink::kFollow).refused);
  EXPECT_FALSE(Walk(*disk_, Path("to-theirs/file"), LastLink::kFollow).refused);
  EXPECT_FALSE(Walk(*disk_, Path("file-of-theirs"), LastLink::kFollow).refused);
  EXPECT_FALSE(Walk(*disk_, Path("file-of-roots"), LastLink::kKeep).refused) << "a link not followed";
  EXPECT_TRUE(Walk(*disk_, Path("to-theirs/roots/file"), LastLink::kFollow).refused) << "root's directory in theirs";
  EXPECT_TRUE(Walk(*disk_, Path("to-theirs/../roots/file"), LastLink::kFollow).refused) << "up out of theirs";
}

// In memory as on the disk: a place follows its directory when that is
// renamed, and leads nowhere once it is replaced, so that a step that forgot
// the place of a file fails in the core tests too.
TEST(MemoryPlaceTest, APlaceFollowsItsDirectoryAndLeadsNowhereOnceItIsReplaced) {
  MemoryFileSystem disk;
  disk.AddDirectory("pub");
  disk.WriteFile("pub/bulletin.ans", "found");
  FileRecord found = RecordFile(disk, "pub/bulletin.ans", "pub/bulletin.ans");
  EXPECT_EQ(found.resolved, "/work/pub/bulletin.ans");
  disk.RenameDirectory("pub", "pub.old");
  disk.AddDirectory("pub");
  disk.WriteFile("pub/bulletin.ans", "another");
  std::unique_ptr<WritableFile> file = disk.OpenForAppend(found.place);
  file->Write(" and written");
  EXPECT_EQ(disk.ReadFile("pub.old/bulletin.ans"), "found and written");
  EXPECT_EQ(disk.ReadFile("pub/bulletin.ans"), "another");
  disk.ReplaceDirectory("pub.old");
  EXPECT_FALSE(disk.Stat(found.place));
  EXPECT_THROW(disk.OpenForReading(found.place), FileError);
  EXPECT_FALSE(disk.MayWriteIn(found.place.directory));
  EXPECT_EQ(disk.ReadFile("pub/bulletin.ans"), "another");
}

}  // namespace
}  // namespace velmox
