// The Win32 backend on the real disk (under wine in CI): paths with drives
// and either separator, names that fold case, the run's lock file, a create
// that never opens what stands at its name, a rename over an old file.
#include "platform/file_system.h"

#include <aclapi.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/terminal.h"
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

// Colours only on a console: NUL (which the C library's _isatty takes for a
// terminal), a file and a pipe are none.
TEST_F(Win32FileSystemTest, NulAFileAndAPipeAreNoTerminal) {
  int nul = ::_open("NUL", _O_WRONLY);
  ASSERT_GE(nul, 0);
  EXPECT_FALSE(IsTerminal(nul));
  ::_close(nul);
  int file = ::_open((dir_ / "out.txt").string().c_str(), _O_WRONLY | _O_CREAT, 0644);
  ASSERT_GE(file, 0);
  EXPECT_FALSE(IsTerminal(file));
  ::_close(file);
  int pipe[2];
  ASSERT_EQ(::_pipe(pipe, 256, _O_BINARY), 0);
  EXPECT_FALSE(IsTerminal(pipe[1]));
  ::_close(pipe[0]);
  ::_close(pipe[1]);
}

// A file whose DACL lets Everyone write it shows others' write bit, which
// the trust rule refuses; the icacls line is its fix.
TEST_F(Win32FileSystemTest, AnAceThatLetsEveryoneWriteIsOthersWrite) {
  Write("VELMOX.INI", "[Config]\r\n");
  std::optional<FileInfo> before = fs_->Stat(PlaceOf("VELMOX.INI"));
  ASSERT_TRUE(before);
  ASSERT_EQ(before->mode & 0022, 0U) << "a new file of the account's own";
  EXPLICIT_ACCESS_W everyone{};
  everyone.grfAccessPermissions = FILE_GENERIC_WRITE;
  everyone.grfAccessMode = GRANT_ACCESS;
  everyone.grfInheritance = NO_INHERITANCE;
  everyone.Trustee.TrusteeForm = TRUSTEE_IS_NAME;
  everyone.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
  wchar_t name[] = L"Everyone";
  everyone.Trustee.ptstrName = name;
  std::wstring path = (dir_ / "VELMOX.INI").wstring();
  PACL old = nullptr, added = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &old,
                                    nullptr, &descriptor),
            ERROR_SUCCESS);
  ASSERT_EQ(::SetEntriesInAclW(1, &everyone, old, &added), ERROR_SUCCESS);
  DWORD set = ::SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, added,
                                      nullptr);
  ::LocalFree(added);
  ::LocalFree(descriptor);
  if (set != ERROR_SUCCESS) GTEST_SKIP() << "this system keeps no DACL here (error " << set << ")";
  std::optional<FileInfo> after = fs_->Stat(PlaceOf("VELMOX.INI"));
  ASSERT_TRUE(after);
  EXPECT_EQ(after->mode & 0002, 02U);
  EXPECT_EQ(OwnerOnlyWriteFix("C:\\BBS\\VELMOX.INI", false),
            "icacls \"C:\\BBS\\VELMOX.INI\" /inheritance:r /grant:r \"%USERNAME%:F\" \"SYSTEM:F\" "
            "\"Administrators:F\"");
}

}  // namespace
}  // namespace velmox
