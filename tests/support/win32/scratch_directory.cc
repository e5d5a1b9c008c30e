// The scratch directory on Windows: a new directory in the account's
// temporary folder, which no other account may change.
#include <windows.h>

#include "support/scratch_directory.h"

namespace velmox::test {

std::filesystem::path MakeScratchDirectory() {
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  const unsigned long long seed = ::GetTickCount64() ^ (static_cast<unsigned long long>(::GetCurrentProcessId()) << 32);
  for (unsigned long long n = 0; n < 1000; ++n) {
    std::filesystem::path dir = base / ("velmox-test-" + std::to_string(seed + n));
    if (std::filesystem::create_directory(dir)) return dir;
  }
  ADD_FAILURE() << "cannot make a scratch directory in " << base.string();
  return base / "velmox-test";
}

}  // namespace velmox::test
