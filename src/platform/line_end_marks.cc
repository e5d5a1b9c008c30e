#include "platform/line_end_marks.h"

#include "platform/byte_vectors.h"
#include "platform/vector_unit.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace velmox {

namespace {

// The CRs of 64 bytes, bit i for byte i, exactly (rarely wanted: kept out of
// the loop that calls it).
[[gnu::noinline]] std::uint64_t CrsOf64(const char* bytes) {
  std::uint64_t crs = 0;
  for (int i = 0; i < 8; ++i) crs |= GatherTopBits(BytesEqual(LoadWord<std::uint64_t>(bytes + 8 * i), '\r')) << (8 * i);
  return crs;
}

}  // namespace

std::size_t MarkLineEndsByWords(const char* bytes, std::size_t words, std::uint32_t* ends, bool& special_seen) {
  std::size_t n = 0;
  for (std::size_t w = 0; w < words; ++w) {
    const char* at = bytes + 64 * w;
    // Each word's hits on their own, then put together in pairs: no word
    // waits for the one before it.
    std::uint64_t hits[8], bytes_or = 0;
    for (int i = 0; i < 8; ++i) {
      std::uint64_t word = LoadWord<std::uint64_t>(at + 8 * i);
      bytes_or |= word;
      hits[i] = GatherTopBits(AsciiBytesEqualOrAbove(word, '\r')) << (8 * i);
    }
    std::uint64_t crs = ((hits[0] | hits[1]) | (hits[2] | hits[3])) | ((hits[4] | hits[5]) | (hits[6] | hits[7]));
    // The cheap test holds for bytes below 0x80, as log lines nearly always
    // are, and its one mistake lies right above a CR of its word (a 0x0C
    // after it): where a byte is 0x80 or above, or two hits of a word are
    // neighbours, the 64 bytes are looked at exactly.
    if (((bytes_or & kTops) | (crs & crs << 1 & ~kOnes)) != 0) crs = CrsOf64(at);
    n += ListBits(crs, static_cast<std::uint32_t>(64 * w), ends + n);
  }
  // NULs and 0x1A are looked for by the caller: in words, here, they would
  // cost more than its two searches.
  special_seen = true;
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
