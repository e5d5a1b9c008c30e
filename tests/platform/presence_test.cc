#include "platform/presence.h"

#include <gtest/gtest.h>

#include "support/memory_file_system.h"

namespace velmox {
namespace {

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
