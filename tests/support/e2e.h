// What the end-to-end tests share: the example's files.
#ifndef VELMOX_TESTS_SUPPORT_E2E_H_
#define VELMOX_TESTS_SUPPORT_E2E_H_

#include <filesystem>
#include <string>

namespace velmox::test {

// A file of examples/ in the source tree ("expected/bulletin.pcb" of what a
// run of the example gives).
inline std::filesystem::path Example(const std::string& name) {
  return std::filesystem::path(VELMOX_SOURCE_DIR) / "examples" / name;
}

}  // namespace velmox::test

#endif  // VELMOX_TESTS_SUPPORT_E2E_H_
