#include "driver/run_checks.h"
#include "driver/command_tail.h"

#include <gtest/gtest.h>

#include "support/memory_file_system.h"

namespace velmox {
namespace {

TEST(CommandTailTest, JoinsArgumentsDropsLeadingSpacesAndUpperCasesForMessages) {
  struct {
    std::vector<std::string> arguments;
    const char* shown;
    const char* path;
  } cases[] = {{{}, "", ""},
               {{"  c:\\bbs\\velmox.ini"}, "C:\\BBS\\VELMOX.INI", "c:\\bbs\\velmox.ini"},
               {{"a", "b"}, "A B", "a b"},
               {{"", "x.ini "}, "X.INI ", "x.ini "},
               {{"\xE4.ini"}, "\xE4.INI", "\xE4.ini"}};
  for (const auto& c : cases) {
    CommandTail tail = ReadCommandTail(c.arguments);
    EXPECT_EQ(tail.shown, c.shown);
    EXPECT_EQ(tail.path, c.path);
  }
}

// Whether `path` is present as a run finds it, an empty file deleted.
bool FileIsPresent(FileSystem& fs, const std::string& path) {
  FileRecord file = RecordFile(fs, path, path);
  Presence presence = LookForFile(fs, file);
  DeleteIfEmpty(fs, file, presence);
  return presence.present();
}

TEST(LookForFileTest, OnlyANonEmptyReadableRegularFileIsPresent) {
  MemoryFileSystem fs;
  fs.WriteFile("full", "x");
  fs.WriteFile("empty", "");
  fs.AddDirectory("dir");
  EXPECT_TRUE(FileIsPresent(fs, "full"));
  EXPECT_EQ(fs.ReadFile("full"), "x");
  EXPECT_FALSE(FileIsPresent(fs, "empty"));
  EXPECT_FALSE(fs.ReadFile("empty")) << "an empty file is deleted";
  EXPECT_FALSE(FileIsPresent(fs, "missing"));
  EXPECT_FALSE(fs.ReadFile("missing")) << "a missing file is not created";
  EXPECT_FALSE(FileIsPresent(fs, "dir"));
  EXPECT_TRUE(fs.Stat("dir")) << "a directory is left alone";
  EXPECT_FALSE(FileIsPresent(fs, "nodir/file"));
}

}  // namespace
}  // namespace velmox
