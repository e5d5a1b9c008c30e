// What the end-to-end tests share: the example's files.
#ifndef VELMOX_TESTS_SUPPORT_E2E_H_
#define VELMOX_TESTS_SUPPORT_E2E_H_

#include <filesystem>
#include <string>

#include "support/scratch_directory.h"

namespace velmox::test {

// A file of examples/ in the source tree ("expected/bulletin.pcb" of what a
// run of the example gives).
inline std::filesystem::path Example(const std::string& name) {
  return std::filesystem::path(VELMOX_SOURCE_DIR) / "examples" / name;
}

// The empty row, the banner and the empty row below it, as every run starts.
inline const std::string kBanner = [] {
  std::string transcript = ReadWholeFile(Example("expected/transcript.txt"));
  return transcript.substr(0, transcript.find("Reading"));
}();
// Copies a file of examples/ to `to`, writable by its owner alone whatever
// the source's mode (a tarball unpacked as root keeps its 0664), as velmox
// asks of an INI file.
inline void CopyExample(const std::string& name, const std::filesystem::path& to) {
  std::filesystem::copy_file(Example(name), to);
  std::filesystem::permissions(to, std::filesystem::perms::group_write | std::filesystem::perms::others_write,
                               std::filesystem::perm_options::remove);
}

}  // namespace velmox::test

#endif  // VELMOX_TESTS_SUPPORT_E2E_H_
