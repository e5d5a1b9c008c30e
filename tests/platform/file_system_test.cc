// The real disk, through the same interface the program uses.
#include "platform/file_system.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/atomic_file.h"
#include "platform/signals.h"
#include "platform/walk.h"
#include "support/scratch_directory.h"

namespace velmox {
namespace {

namespace fs = std::filesystem;

TEST(PathPartsTest, DirectoryAndBaseName) {
  struct {
    const char* path;
    const char* directory;
    const char* base;
  } cases[] = {{"name", ".", "name"},         {"dir/name", "dir", "name"}, {"/name", "/", "name"},
               {"/a/b/name", "/a/b", "name"}, {"dir/", "dir", ""},         {"", ".", ""}};
  for (auto c : cases) {
    EXPECT_EQ(DirectoryOf(c.path), c.directory) << c.path;
    EXPECT_EQ(BaseNameOf(c.path), c.base) << c.path;
  }
}

class PosixDiskTest : public test::ScratchDirectoryTest {
 protected:
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  // The name in the scratch directory, as the program finds it.
  Place At(const std::string& name) { return RecordFile(*disk_, Path(name), Path(name), false).place; }
  std::string Resolved(const std::string& name) { return Walk(*disk_, Path(name), LastLink::kKeep).resolved; }
  std::unique_ptr<FileSystem> disk_ = MakeRealFileSystem();
};

TEST_F(PosixDiskTest, TheWalkFollowsLinksInTheDirectoryAndKeepsMissingPartsAsWritten) {
  fs::create_directory(dir_ / "real");
  fs::create_directory_symlink(dir_ / "real", dir_ / "link");
  std::string real = fs::canonical(dir_).string() + "/real";
  EXPECT_EQ(Resolved("link/file"), real + "/file");
  EXPECT_EQ(Resolved("real/./file"), real + "/file");
  EXPECT_EQ(Resolved("link/missing/deeper/file"), real + "/missing/deeper/file");
  // The last part is compared as written, even where it is a link.
  fs::create_symlink(dir_ / "real" / "file", dir_ / "real" / "alias");
  EXPECT_EQ(Resolved("link/alias"), real + "/alias");
}

TEST_F(PosixDiskTest, SyncDirectoryFlushesAnExistingDirectoryAndNamesAMissingOne) {
  EXPECT_NO_THROW(disk_->SyncDirectory(At("file").directory));
  try {
    disk_->SyncDirectory(At("missing/file").directory);
    FAIL() << "no error";
  } catch (const FileError& e) {
    EXPECT_EQ(e.operation(), "open directory");
    EXPECT_EQ(e.error(), ENOENT);
  }
}

TEST_F(PosixDiskTest, FailuresNameTheOperationThePathAndTheReason) {
  fs::create_directory(dir_ / "sub");
  try {
    disk_->OpenForReading(At("sub"));
    FAIL() << "a directory opened for reading";
  } catch (const FileError& e) {
    EXPECT_EQ(std::string(e.what()), "cannot open " + Path("sub") + ": Is a directory");
  }
  EXPECT_THROW(disk_->CreateNew(At("missing/file"), 0644), FileError);
  EXPECT_THROW(disk_->Remove(At("missing")), FileError);
}

TEST_F(PosixDiskTest, AWritableFileTakesItsModeOnTheOpenDescriptor) {
  auto file = disk_->CreateNew(At("out"), 0644);
  file->Write("bytes");
  file->SetMode(0604);
  file->Sync();
  file->Close();
  EXPECT_EQ(fs::status(dir_ / "out").permissions(), fs::perms(0604));
  EXPECT_EQ(Read("out"), "bytes");
}

// A file system other than the scratch directory's, when the machine has one.
std::optional<fs::path> OtherFileSystem(const fs::path& here) {
  struct stat a, b;
  if (::stat(here.c_str(), &a) != 0) return std::nullopt;
  for (const char* candidate : {"/dev/shm", "/run/user"}) {
    if (::stat(candidate, &b) == 0 && S_ISDIR(b.st_mode) && a.st_dev != b.st_dev && ::access(candidate, W_OK) == 0) {
      return fs::path(candidate);
    }
  }
  return std::nullopt;
}

TEST_F(PosixDiskTest, ReplacingAFileOnAnotherFileSystemGoesThroughACopyBesideIt) {
  std::optional<fs::path> other = OtherFileSystem(dir_);
  if (!other) GTEST_SKIP() << "no second writable file system here (/dev/shm)";
  fs::path target = *other / ("velmox-test-" + std::to_string(::getpid()));
  test::WriteWholeFile(target, "old");
  fs::permissions(target, fs::perms(0640));
  {
    TemporaryFile temporary(*disk_, At("VELMOX.TMP"), std::nullopt);
    temporary.file().Write("new contents");
    FileRecord record = RecordFile(*disk_, target.string(), target.string());
    ReplaceFile(*disk_, temporary, record, RecordBeside(*disk_, record, kTemporarySuffix));
  }
  EXPECT_EQ(test::ReadWholeFile(target), "new contents");
  EXPECT_EQ(fs::status(target).permissions(), fs::perms(0640));
  EXPECT_FALSE(fs::exists(dir_ / "VELMOX.TMP"));
  EXPECT_FALSE(fs::exists(target.string() + kTemporarySuffix));
  fs::remove(target);
}

}  // namespace
}  // namespace velmox

namespace velmox {
namespace {

// However many temporary files a process writes at once, an ending signal
// removes every one of them, and nothing else.
TEST_F(PosixDiskTest, ASignalRemovesEveryTemporaryFileHoweverMany) {
  Write("kept", "the user's");
  pid_t pid = ::fork();
  if (pid == 0) {
    InstallSignalHandlers();
    std::vector<std::unique_ptr<TemporaryFile>> temporaries;
    for (int n = 0; n < 12; ++n) {
      temporaries.push_back(std::make_unique<TemporaryFile>(*disk_, At("temporary" + std::to_string(n)), std::nullopt));
    }
    ::raise(SIGTERM);
    ::_exit(1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_EQ(Files(), std::vector<std::string>{"kept"});
}

}  // namespace
}  // namespace velmox
