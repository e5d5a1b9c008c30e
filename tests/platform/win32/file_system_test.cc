// The Win32 backend on the real disk (under wine in CI): paths with drives
// and either separator, names that fold case, the run's lock file, a create
// that never opens what stands at its name, a rename over an old file.
#include "platform/file_system.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/walk.h"
#include "support/scratch_directory.h"

namespace velmox {
namespace {

using test::ReadWholeFile;
using test::ScratchDirectoryTest;

class Win32FileSystemTest : public ScratchDirectoryTest {
 protected:
  Place PlaceOf(const std::string& name) {
    Walked walked = Walk(*fs_, (dir_ / name).string(), LastLink::kFollow);
    return walked.place;
  }
  std::unique_ptr<FileSystem> fs_ = MakeRealFileSystem();
};

TEST_F(Win32FileSystemTest, APathFromItsDriveWithEitherSeparatorReachesTheFile) {
  Write("MAIL.LOG", "run\r\n");
  const std::string backslashes = (dir_ / "MAIL.LOG").string();
  std::string slashes = backslashes;
  std::replace(slashes.begin(), slashes.end(), '\\', '/');
  for (const std::string& path : {backslashes, slashes}) {
    SCOPED_TRACE(path);
    Walked walked = Walk(*fs_, path, LastLink::kFollow);
    ASSERT_TRUE(walked.place.directory.held()) << walked.place.directory.error();
    std::optional<FileInfo> info = fs_->Stat(walked.place);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->type, FileType::kRegular);
    EXPECT_EQ(info->size, 5U);
    EXPECT_EQ(walked.steps.front().path, "") << "the walk starts above the drives";
    EXPECT_EQ(walked.resolved, backslashes);
  }
}

TEST_F(Win32FileSystemTest, NamesThatDifferInCaseAreOneFile) {
  Write("sorvik.log", "x");
  std::optional<FileInfo> lower = fs_->Stat(PlaceOf("sorvik.log")), upper = fs_->Stat(PlaceOf("SORVIK.LOG"));
  ASSERT_TRUE(lower && upper);
  EXPECT_EQ(lower->id, upper->id);
  EXPECT_EQ(fs_->OtherCaseName(PlaceOf("SORVIK.LOG")), std::nullopt);
}

TEST_F(Win32FileSystemTest, OneRunHoldsTheLockFileAndItGoesWithTheRun) {
  const HeldDirectory directory = PlaceOf("VELMOX.TMP").directory;
  {
    std::unique_ptr<FileLock> first = fs_->TryLock(directory);
    ASSERT_TRUE(first);
    EXPECT_TRUE(fs_->IsLocked(directory));
    std::unique_ptr<FileSystem> other = MakeRealFileSystem();
    EXPECT_EQ(other->TryLock(directory), nullptr) << "a second run is kept out";
  }
  EXPECT_FALSE(fs_->IsLocked(directory));
  EXPECT_EQ(Files(), std::vector<std::string>{}) << "the lock file went with its handle";
  EXPECT_TRUE(fs_->TryLock(directory));
}

TEST_F(Win32FileSystemTest, ACreateNeverOpensWhatStandsAtItsNameAndARenameReplaces) {
  Write("bulletin.pcb", "old");
  Write("bulletin.pcb.velmox-new", "planted");
  try {
    fs_->CreateNew(PlaceOf("bulletin.pcb.velmox-new"), 0644);
    ADD_FAILURE() << "created over a file that was there";
  } catch (const FileError& e) {
    EXPECT_EQ(e.error(), EEXIST) << e.what();
  }
  EXPECT_EQ(Read("bulletin.pcb.velmox-new"), "planted");
  fs_->Remove(PlaceOf("bulletin.pcb.velmox-new"));
  {
    std::unique_ptr<WritableFile> file = fs_->CreateNew(PlaceOf("bulletin.pcb.velmox-new"), 0644);
    file->Write("new ");
    file->Write("bulletin");
    file->Sync();
    file->Close();
  }
  fs_->Rename(PlaceOf("bulletin.pcb.velmox-new"), PlaceOf("bulletin.pcb"));
  EXPECT_EQ(Read("bulletin.pcb"), "new bulletin");
  EXPECT_EQ(Files(), std::vector<std::string>{"bulletin.pcb"});
}

TEST_F(Win32FileSystemTest, AMissingNameIsMissingForTheSystemsReason) {
  EXPECT_EQ(fs_->Stat(PlaceOf("NOWHERE.LOG")), std::nullopt);
  try {
    fs_->OpenForReading(PlaceOf("NOWHERE.LOG"));
    ADD_FAILURE() << "opened a file that is not there";
  } catch (const FileError& e) {
    EXPECT_EQ(e.error(), ENOENT) << e.what();
  }
  Walked walked = Walk(*fs_, (dir_ / "NO" / "MAIL.LOG").string(), LastLink::kFollow);
  EXPECT_FALSE(walked.place.directory.held());
  EXPECT_EQ(walked.place.directory.error(), ENOENT);
}

}  // namespace
}  // namespace velmox
