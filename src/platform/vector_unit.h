// Which vector unit the fast paths use: the best the machine has, unless the
// environment sets VELMOX_NO_VECTOR (the tests run once that way, so that the
// path every machine has is tested too) or, on x86-64, VELMOX_NO_AVX2 (SSE2
// at most: tested too).  Decided once, for the whole run.
#ifndef VELMOX_PLATFORM_VECTOR_UNIT_H_
#define VELMOX_PLATFORM_VECTOR_UNIT_H_

namespace velmox {

enum class VectorUnit {
  kNone,  // plain words only
  kSse2,  // 16 bytes at a time (every x86-64 machine)
  kAvx2,  // 32 bytes at a time, with BMI and POPCNT
  kNeon,  // 16 bytes at a time: Advanced SIMD (every arm64 machine), NEON on 32-bit ARM
};

// The same answer on every call, looked up on the first.
VectorUnit UsableVectorUnit();

}  // namespace velmox

#endif  // VELMOX_PLATFORM_VECTOR_UNIT_H_
