#include "platform/atomic_file.h"

#include <gtest/gtest.h>

#include "platform/memory_file_system.h"
#include "support/faulty_file_system.h"

namespace velmox {
namespace {

TEST(AtomicFileTest, CommitReplacesTheTargetAndKeepsItsPermissions) {
  MemoryFileSystem fs;
  fs.WriteFile("out.ans", "old");
  fs.SetMode("out.ans", 0640);
  {
    AtomicFile file(fs, "out.ans", {});
    file.Write("new ");
    file.Write("bulletin");
    EXPECT_EQ(*fs.ReadFile("out.ans"), "old");  // nothing shows before the commit
    file.Commit();
  }
  EXPECT_EQ(*fs.ReadFile("out.ans"), "new bulletin");
  EXPECT_EQ(fs.Stat("out.ans")->mode, 0640u);
  EXPECT_EQ(fs.FileNames(), std::set<std::string>{"out.ans"});
}

TEST(AtomicFileTest, WithoutCommitTheOldFileStaysAndNoTemporaryIsLeft) {
  MemoryFileSystem fs;
  fs.WriteFile("out.ans", "old");
  {
    AtomicFile file(fs, "out.ans", {});
    file.Write("half");
  }
  EXPECT_EQ(*fs.ReadFile("out.ans"), "old");
  EXPECT_EQ(fs.FileNames(), std::set<std::string>{"out.ans"});
}

TEST(AtomicFileTest, AFailureAtAnyStepLeavesTheOldFileWhole) {
  for (int n = 1;; ++n) {
    MemoryFileSystem disk;
    disk.WriteFile("out.ans", "old");
    test::FaultyFileSystem fs(disk);
    fs.FailOperation(n);
    bool failed = false;
    try {
      AtomicFile file(fs, "out.ans", {});
      file.Write("new");
      file.Commit();
    } catch (const FileError&) {
      failed = true;
    }
    std::string now = *disk.ReadFile("out.ans");
    if (!failed) {
      EXPECT_EQ(now, "new");
      break;
    }
    EXPECT_TRUE(now == "old" || now == "new") << n;  // a failed directory flush comes after the rename
    EXPECT_EQ(disk.FileNames(), std::set<std::string>{"out.ans"}) << n;
  }
}

TEST(SameFileTest, ComparesResolvedNames) {
  MemoryFileSystem fs;
  EXPECT_TRUE(SameFile(fs, "./a.log", "a.log"));
  EXPECT_FALSE(SameFile(fs, "a.log", "A.LOG"));
  EXPECT_FALSE(SameFile(fs, "a.log", "b.log"));
}

}  // namespace
}  // namespace velmox
