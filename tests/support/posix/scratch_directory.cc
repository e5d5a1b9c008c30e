// The scratch directory and the looks at files that need POSIX calls.
#include <stdlib.h>
#include <sys/stat.h>

#include "support/scratch_directory.h"

namespace velmox::test {

std::map<std::string, std::string> Tree(const std::filesystem::path& root) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    struct stat st;
    if (::lstat(entry.path().c_str(), &st) != 0) continue;
    std::string what = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid);
    if (S_ISLNK(st.st_mode)) what += " -> " + std::filesystem::read_symlink(entry.path()).string();
    if (S_ISREG(st.st_mode)) what += " " + ReadWholeFile(entry.path());
    tree[std::filesystem::relative(entry.path(), root).string()] = what;
  }
  return tree;
}

struct stat StatOf(const std::filesystem::path& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st;
}

std::filesystem::path MakeScratchDirectory() {
  // What the tests write is writable by its owner alone, whatever the umask
  // of the shell that runs them: velmox trusts only such an INI file.
  ::umask(022);
  std::string pattern = (std::filesystem::temp_directory_path() / "velmox-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "cannot make " << pattern;
  return pattern;
}

}  // namespace velmox::test
