#include "platform/vector_unit.h"

#include <cstdlib>

namespace velmox {

namespace {

VectorUnit FindVectorUnit() {
  if (std::getenv("VELMOX_NO_VECTOR") != nullptr) return VectorUnit::kNone;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("popcnt")) {
    return VectorUnit::kAvx2;
  }
  return VectorUnit::kSse2;
#else
  return VectorUnit::kNone;
#endif
}

}  // namespace

VectorUnit UsableVectorUnit() {
  static const VectorUnit unit = FindVectorUnit();
  return unit;
}

}  // namespace velmox
