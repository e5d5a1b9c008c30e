#include "platform/line_end_marks.h"

#include <cstring>

#include "platform/byte_vectors.h"
#include "platform/vector_unit.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace velmox {

std::size_t MarkLineEndsByWords(const char* bytes, std::size_t words, std::uint32_t* ends, bool& special_seen) {
  std::size_t n = 0;
  for (std::size_t w = 0; w < words; ++w) {
    std::uint64_t crs = 0;
    for (int i = 0; i < 8; ++i) {
      std::uint64_t word;
      std::memcpy(&word, bytes + 64 * w + 8 * i, sizeof word);
      crs |= GatherTopBits(BytesEqual(word, '\r')) << (8 * i);
    }
    n += ListBits(crs, static_cast<std::uint32_t>(64 * w), ends + n);
  }
  special_seen = true;  // looked for by the caller, faster than here
  return n;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
namespace {

[[gnu::target("avx2,bmi,bmi2,popcnt,lzcnt")]] std::uint64_t Bits(__m256i low, __m256i high, __m256i byte) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, byte))) |
         static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, byte))))
             << 32;
}

}  // namespace

[[gnu::target("avx2,bmi,bmi2,popcnt,lzcnt")]] std::size_t MarkLineEndsByAvx2(const char* bytes, std::size_t words,
                                                                             std::uint32_t* ends, bool& special_seen) {
  const __m256i cr = _mm256_set1_epi8('\r');
  const __m256i ctrl_z = _mm256_set1_epi8(0x1A);
  // The least of min(byte, byte ^ 0x1A) over the block: 0 when it holds a NUL
  // or a 0x1A.
  __m256i least = _mm256_set1_epi8(-1);
  std::size_t n = 0;
  for (std::size_t w = 0; w < words; ++w) {
    __m256i low = _mm256_load_si256(reinterpret_cast<const __m256i*>(bytes + 64 * w));
    __m256i high = _mm256_load_si256(reinterpret_cast<const __m256i*>(bytes + 64 * w + 32));
    least = _mm256_min_epu8(least, _mm256_min_epu8(low, _mm256_xor_si256(low, ctrl_z)));
    least = _mm256_min_epu8(least, _mm256_min_epu8(high, _mm256_xor_si256(high, ctrl_z)));
    n += ListBits(Bits(low, high, cr), static_cast<std::uint32_t>(64 * w), ends + n);
  }
  __m256i zero = _mm256_cmpeq_epi8(least, _mm256_setzero_si256());
  special_seen = !_mm256_testz_si256(zero, zero);
  return n;
}
#else
std::size_t MarkLineEndsByAvx2(const char* bytes, std::size_t words, std::uint32_t* ends, bool& special_seen) {
  return MarkLineEndsByWords(bytes, words, ends, special_seen);
}
#endif

std::size_t MarkLineEnds(const char* bytes, std::size_t words, std::uint32_t* ends, bool& special_seen) {
  switch (UsableVectorUnit()) {
    case VectorUnit::kAvx2: return MarkLineEndsByAvx2(bytes, words, ends, special_seen);
    case VectorUnit::kSse2:
    case VectorUnit::kNeon: return MarkLineEndsBy16(bytes, words, ends, special_seen);
    case VectorUnit::kNone: break;
  }
  return MarkLineEndsByWords(bytes, words, ends, special_seen);
}

}  // namespace velmox
