#include "platform/atomic_file.h"

#include <gtest/gtest.h>

#include "support/faulty_file_system.h"
#include "support/loop_bound.h"
#include "support/memory_file_system.h"

namespace velmox {
namespace {

TEST(AtomicFileTest, CommitReplacesTheTargetAndKeepsItsPermissions) {
  MemoryFileSystem fs;
  fs.WriteFile("out.ans", "old");
  fs.SetMode("out.ans", 0640);
  {
    FileRecord target = RecordFile(fs, "out.ans", "out.ans");
    FileRecord temporary = RecordBeside(fs, target, kTemporarySuffix);
    AtomicFile file(fs, target, temporary);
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
    FileRecord target = RecordFile(fs, "out.ans", "out.ans");
    FileRecord temporary = RecordBeside(fs, target, kTemporarySuffix);
    AtomicFile file(fs, target, temporary);
    file.Write("half");
  }
  EXPECT_EQ(*fs.ReadFile("out.ans"), "old");
  EXPECT_EQ(fs.FileNames(), std::set<std::string>{"out.ans"});
}

TEST(AtomicFileTest, AFailureAtAnyStepLeavesTheOldFileWhole) {
  test::LoopBound bound("a replacement ends before operation n", 1000);
  for (int n = 1; bound.Another(); ++n) {
    MemoryFileSystem disk;
    disk.WriteFile("out.ans", "old");
    test::FaultyFileSystem fs(disk);
    fs.FailOperation(n);
    bool failed = false;
    // Found first: a failed look there would only find no file.
    FileRecord target = RecordFile(disk, "out.ans", "out.ans");
    FileRecord temporary = RecordBeside(disk, target, kTemporarySuffix);
    try {
      AtomicFile file(fs, target, temporary);
      file.Write("new");
      file.Commit();
    } catch (const FileError&) {
      failed = true;
    }
    std::string now = *disk.ReadFile("out.ans");
    if (!failed) {
      // A failed look at a name reads as no file there: the replacement goes on.
      EXPECT_EQ(now, "new") << n;
      EXPECT_EQ(disk.FileNames(), std::set<std::string>{"out.ans"}) << n;
      if (fs.operations() < n) break;  // it ended before operation n
      continue;
    }
    EXPECT_TRUE(now == "old" || now == "new") << n;  // a failed directory flush comes after the rename
    EXPECT_EQ(disk.FileNames(), std::set<std::string>{"out.ans"}) << n;
  }
}

// One file by identity; by name where a file does not exist yet, and where
// a disk that folds case shows one file another inode under each spelling:
// names in one directory that differ only in letter case are one file on
// every disk.
TEST(SameFileTest, IsOneFileByIdentityOrByANameInOneDirectoryWhateverItsCase) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"./a.log", "a.log", true},       {"a.log", "A.LOG", true},
      {"a.log", "b.log", false},        {"a.log", "/work//a.log", true},
      {"a.log", "other.log", true},     {"a.log", "logs/a.log", false},
      {"logs/../a.log", "A.Log", true}, {"a.log.velmox-new", "A.LOG.VELMOX-NEW", true},
  };
  for (MemoryFileSystem::Case names : {MemoryFileSystem::Case::kKept, MemoryFileSystem::Case::kFolded}) {
    for (bool exist : {false, true}) {
      MemoryFileSystem fs(names);
      fs.AddDirectory("logs");
      if (exist) {
        fs.WriteFile("a.log", "x");
        fs.AddHardLink("a.log", "other.log");
        if (names == MemoryFileSystem::Case::kKept) fs.WriteFile("A.LOG", "another file, told apart by name only");
      }
      for (const Case& c : cases) {
        // A second name is one file only by its inode.
        bool same = c.same && (exist || std::string_view(c.b) != "other.log");
        EXPECT_EQ(SameFile(RecordFile(fs, c.a, c.a), RecordFile(fs, c.b, c.b)), same)
            << c.a << " and " << c.b << (exist ? ", existing" : "")
            << (names == MemoryFileSystem::Case::kFolded ? ", case folded" : "");
      }
    }
  }
}

// A temporary file goes unless it took its target's place: dropped, or
// failing, it leaves nothing.
TEST(TemporaryFileTest, IsRemovedUnlessItTookItsTargetsPlace) {
  MemoryFileSystem fs;
  { TemporaryFile dropped(fs, fs.PlaceOf("VELMOX.TMP"), std::nullopt); }
  EXPECT_TRUE(fs.FileNames().empty());
  fs.WriteFile("VELMOX.TMP", "left by a killed run");
  {
    TemporaryFile again(fs, fs.PlaceOf("VELMOX.TMP"), std::nullopt);
    again.file().Write("new");
    EXPECT_EQ(fs.ReadFile("VELMOX.TMP"), "new");
    EXPECT_FALSE(again.Discard());
    EXPECT_TRUE(fs.FileNames().empty());
  }
  fs.WriteFile("log", "old");
  {
    TemporaryFile finished(fs, fs.PlaceOf("log.velmox-new"), fs.Stat("log"));
    finished.file().Write("new");
    FileRecord log = RecordFile(fs, "log", "log");
    ReplaceFile(fs, finished, log, RecordBeside(fs, log, kTemporarySuffix));
  }
  EXPECT_EQ(fs.FileNames(), std::set<std::string>{"log"});
  EXPECT_EQ(fs.ReadFile("log"), "new");
}

}  // namespace
}  // namespace velmox
