#include "platform/vector_unit.h"

#include <cstdlib>

#if defined(__arm__) && defined(__linux__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

namespace velmox {

namespace {

VectorUnit FindVectorUnit() {
  if (std::getenv("VELMOX_NO_VECTOR") != nullptr) return VectorUnit::kNone;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  if (std::getenv("VELMOX_NO_AVX2") == nullptr && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
      __builtin_cpu_supports("popcnt")) {
    return VectorUnit::kAvx2;
  }
  return VectorUnit::kSse2;
#elif defined(__aarch64__)
  return VectorUnit::kNeon;
#elif defined(__arm__) && defined(__linux__)
  return (::getauxval(AT_HWCAP) & HWCAP_NEON) != 0 ? VectorUnit::kNeon : VectorUnit::kNone;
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
