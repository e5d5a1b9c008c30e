// Where the CRs of a block lie, for the line reader: each MarkLineEnds* lists,
// in order, every CR of the 64-byte words at `bytes` (whether one is text the
// reader tells when it takes the line: it is rare), and tells whether the
// bytes may hold a NUL or a 0x1A, which are then looked for.  Each gives the
// number of CRs listed; `ends` has room for every byte of the words and two
// more.  The block is aligned to 64 bytes and its last word is read whole.
#ifndef VELMOX_PLATFORM_LINE_END_MARKS_H_
#define VELMOX_PLATFORM_LINE_END_MARKS_H_

#include <bit>
#include <cstddef>
#include <cstdint>

namespace velmox {

// By the vector unit the run uses (see vector_unit.h).
std::size_t MarkLineEnds(const char* bytes, std::size_t words, std::uint32_t* ends, bool& special_seen);

// Each way on its own, for the tests: plain 64-bit words (any machine),
// 16-byte vectors (SSE2, Advanced SIMD, NEON) and AVX2.  Only the ways the
// machine can run may be called.
std::size_t MarkLineEndsByWords(const char* bytes, std::size_t words, std::uint32_t* ends, bool& special_seen);
std::size_t MarkLineEndsBy16(const char* bytes, std::size_t words, std::uint32_t* ends, bool& special_seen);
std::size_t MarkLineEndsByAvx2(const char* bytes, std::size_t words, std::uint32_t* ends, bool& special_seen);

// Lists the set bits of `mask` at `out` as positions from `base`: two slots
// are written whatever the word holds (most words hold one or two line ends),
// and only a word with more takes a loop.  The top bit added to each search
// changes no slot that counts, and leaves no zero to be told apart (a
// machine without a count-trailing-zeros instruction would branch on it).
inline std::size_t ListBits(std::uint64_t mask, std::uint32_t base, std::uint32_t* out) {
  constexpr std::uint64_t kTop = std::uint64_t{1} << 63;
  std::uint64_t rest = mask & (mask - 1);
  out[0] = base + static_cast<std::uint32_t>(std::countr_zero(mask | kTop));
  out[1] = base + static_cast<std::uint32_t>(std::countr_zero(rest | kTop));
  std::size_t n = (mask != 0) + (rest != 0);
  for (rest &= rest - 1; rest != 0; rest &= rest - 1)
    out[n++] = base + static_cast<std::uint32_t>(std::countr_zero(rest));
  return n;
}

}  // namespace velmox

#endif  // VELMOX_PLATFORM_LINE_END_MARKS_H_
