#include "platform/vector_unit.h"

#include <cstdlib>

namespace velmox {

bool VectorUnitAllowed() {
  static const bool allowed = std::getenv("VELMOX_NO_VECTOR") == nullptr;
  return allowed;
}

bool Avx2Usable() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  static const bool usable = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                             __builtin_cpu_supports("popcnt") && VectorUnitAllowed();
  return usable;
#else
  return false;
#endif
}

}  // namespace velmox
