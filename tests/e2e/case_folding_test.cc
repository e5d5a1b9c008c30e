// The real programs on a FAT file system under FUSE (fusefat), which folds
// letter case, shows one file another inode under each spelling, has no
// modes or owners (fchmod and fchown fail with ENOSYS) and whose leases do
// not see a writer that spells the name otherwise: the case-folding table
// stops every run with nothing lost or deleted, condensing is refused with
// the log left as it is, and a bulletin is replaced although no mode can be
// set, velmox-check saying each first.  Skips, saying why, where the machine
// has no FUSE, no fusefat or mkfs.fat, or is not root (to mount).
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/account.h"
#include "support/check_cases.h"
#include "support/process.h"
#include "support/scratch_directory.h"
#include "support/test_ini.h"

namespace {

namespace fs = std::filesystem;

using velmox::test::CheckCase;
using velmox::test::Process;
using velmox::test::ProcessOutcome;

constexpr long kFuseSuperMagic = 0x65735546;
const std::string kOrder = "FUSE file system: writers through other names or other machines are not seen";

std::string FindSystemProgram(const std::string& name) {
  std::string found = velmox::test::FindProgram({name});
  for (const char* dir : {"/usr/sbin/", "/sbin/"}) {
    if (found.empty() && ::access((dir + name).c_str(), X_OK) == 0) found = dir + name;
  }
  return found;
}

class FatUnderFuseTest : public velmox::test::ScratchDirectoryTest {
 protected:
  void SetUp() override {
    ScratchDirectoryTest::SetUp();
    const std::string fusefat = FindSystemProgram("fusefat"), mkfs = FindSystemProgram("mkfs.fat");
    if (!velmox::test::IsRoot()) GTEST_SKIP() << "needs root, to mount a FAT image with fusefat";
    if (!fs::exists("/dev/fuse")) GTEST_SKIP() << "no /dev/fuse: FAT under FUSE is not tried here";
    if (fusefat.empty() || mkfs.empty()) GTEST_SKIP() << "no fusefat or mkfs.fat (packages fusefat, dosfstools)";
    const fs::path image = dir_ / "fat.img";
    fat_ = dir_ / "fat";
    fs::create_directory(fat_);
    ProcessOutcome made = Process(mkfs, dir_, {"-C", image.string(), "8192"}).Wait();
    ASSERT_EQ(made.status, 0) << made.err;
    ProcessOutcome mounted = Process(fusefat, dir_, {"-o", "rw+", image.string(), fat_.string()}).Wait();
    struct statfs there;
    if (mounted.status != 0 || ::statfs(fat_.c_str(), &there) != 0 || there.f_type != kFuseSuperMagic) {
      GTEST_SKIP() << "fusefat could not mount the image here: " << mounted.err;
    }
    mounted_ = true;
  }
  void TearDown() override {
    // The daemon ends once its file system is unmounted.
    // Detached at once should a process still use it, so that the scratch
    // directory's removal never reaches into it.
    if (mounted_ && ::umount2(fat_.c_str(), 0) != 0) {
      EXPECT_EQ(::umount2(fat_.c_str(), MNT_DETACH), 0) << fat_;
    }
    ScratchDirectoryTest::TearDown();
  }
  // The FAT file system with the INI file `ini` at `ini_name` and the clean
  // log, nothing else.
  void SetUpFat(const std::string& ini, const std::string& ini_name = "VELMOX.INI") {
    for (const fs::directory_entry& entry : fs::directory_iterator(fat_)) fs::remove_all(entry.path());
    velmox::test::WriteWholeFile(fat_ / ini_name, ini);
    velmox::test::WriteWholeFile(fat_ / "sorvik.log", velmox::test::kCleanLog);
  }
  ProcessOutcome Run(const char* binary, const std::vector<std::string>& arguments = {}) {
    return Process(binary, fat_, arguments).Wait();
  }

  fs::path fat_;
  bool mounted_ = false;
};

TEST_F(FatUnderFuseTest, TheCaseFoldingTableStopsEveryRunWithNothingLostOrDeleted) {
  for (const CheckCase& c : velmox::test::CaseFoldingCases()) {
    SCOPED_TRACE(c.name);
    SetUpFat(c.ini, c.ini_name);
    for (const velmox::test::DiskChange& change : c.set_up) velmox::test::Apply(change, fat_);
    const std::map<std::string, std::string> before = velmox::test::Tree(fat_);
    const std::vector<std::string> arguments{c.ini_name};
    ProcessOutcome check = Run(VELMOX_CHECK_BINARY, arguments);
    for (const std::string& line : c.findings) {
      std::string wanted = velmox::test::InDirectory(line.rfind("! ", 0) == 0 ? line.substr(2) : line, fat_.string());
      EXPECT_NE(check.out.find(wanted + "\n"), std::string::npos) << check.out;
    }
    EXPECT_EQ(check.status, c.status) << check.out;
    ProcessOutcome run = Run(VELMOX_BINARY, arguments);
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_EQ(run.err, velmox::test::InDirectory(c.velmox_errors, fat_.string()));
    EXPECT_EQ(velmox::test::Tree(fat_), before);
  }
}

// Condensing is refused, the log left byte for byte, and the bulletin
// written (over an old one too: no mode can be set there, but a new file
// shows what the old one does).
TEST_F(FatUnderFuseTest, CondensingIsRefusedAndTheBulletinWrittenWithoutModes) {
  for (bool condense : {true, false}) {
    SCOPED_TRACE(condense ? "CondenseLog=Yes" : "CondenseLog=No");
    SetUpFat(velmox::test::TestIni().Condense(condense).Text());
    velmox::test::WriteWholeFile(fat_ / "bulletin.pcb", "last night's bulletin");
    ProcessOutcome check = Run(VELMOX_CHECK_BINARY);
    const std::string warning =
        "sorvik.log: warning: condensing would leave the log as it is: velmox cannot keep "
        "the BBS's order here (" +
        kOrder + "); to condense it, keep the log on a local file system, or set CondenseLog=No\n";
    EXPECT_EQ(check.out, (condense ? warning : "") +
                             "VELMOX.INI: ok: velmox would read sorvik.log and write "
                             "bulletin.pcb\n");
    EXPECT_EQ(check.status, 0);
    ProcessOutcome run = Run(VELMOX_BINARY);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    std::string rows = run.out;
    std::replace(rows.begin(), rows.end(), '\n', ' ');
    if (condense) {
      EXPECT_NE(rows.find("Condensing log file ... cannot keep the BBS's order here (" + kOrder +
                          "); log left as it is."),
                std::string::npos)
          << run.out;
      EXPECT_EQ(run.err, "velmox: sorvik.log is left as it is: velmox cannot keep the BBS's order here (" + kOrder +
                             "); to condense it, keep the log on a local file system, or set CondenseLog=No.\n");
    } else {
      EXPECT_EQ(run.err, "");
    }
    EXPECT_EQ(velmox::test::ReadWholeFile(fat_ / "sorvik.log"), velmox::test::kCleanLog);
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(fat_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"VELMOX.INI", "bulletin.pcb", "sorvik.log"}));
    // The bulletin a run on the scratch disk writes, byte for byte.
    const fs::path plain = dir_ / "plain";
    fs::create_directory(plain);
    velmox::test::WriteWholeFile(plain / "VELMOX.INI", velmox::test::TestIni().Condense(false).Text());
    velmox::test::WriteWholeFile(plain / "sorvik.log", velmox::test::kCleanLog);
    ASSERT_EQ(Process(VELMOX_BINARY, plain, {}).Wait().status, 0);
    EXPECT_EQ(velmox::test::ReadWholeFile(fat_ / "bulletin.pcb"), velmox::test::ReadWholeFile(plain / "bulletin.pcb"));
    fs::remove_all(plain);
  }
}

}  // namespace
