// A fixture with a fresh directory on the real disk for each test.
#ifndef VELMOX_TESTS_SUPPORT_SCRATCH_DIRECTORY_H_
#define VELMOX_TESTS_SUPPORT_SCRATCH_DIRECTORY_H_

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace velmox::test {

std::string ReadWholeFile(const std::filesystem::path& path);
void WriteWholeFile(const std::filesystem::path& path, const std::string& bytes);

// Everything a directory tree holds: each entry's mode, owner, and bytes or
// link target, by its name below `root` (POSIX only, as StatOf).
std::map<std::string, std::string> Tree(const std::filesystem::path& root);

// What lstat gives for `path` (zeros when nothing is there).
struct stat StatOf(const std::filesystem::path& path);

// A new empty directory of its own in the system's place for temporary
// files, writable by its owner alone.
std::filesystem::path MakeScratchDirectory();

class ScratchDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Read(const std::string& name) const { return ReadWholeFile(dir_ / name); }
  void Write(const std::string& name, const std::string& bytes) const { WriteWholeFile(dir_ / name, bytes); }
  // The names in the directory, sorted.
  std::vector<std::string> Files() const;
  void Empty() const;

  std::filesystem::path dir_;
};

}  // namespace velmox::test

#endif  // VELMOX_TESTS_SUPPORT_SCRATCH_DIRECTORY_H_
