#include "support/scratch_directory.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace velmox::test {

std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteWholeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

void ScratchDirectoryTest::SetUp() { dir_ = MakeScratchDirectory(); }

std::vector<std::string> ScratchDirectoryTest::Files() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void ScratchDirectoryTest::Empty() const {
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) std::filesystem::remove_all(entry);
}

}  // namespace velmox::test
