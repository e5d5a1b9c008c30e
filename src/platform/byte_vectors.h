// Bytes compared many at a time, written once for every machine: 16 bytes as
// one vector of the compiler's vector extensions (SSE2 on x86-64, Advanced
// SIMD on arm64 and on 32-bit ARM with NEON), or 8 bytes as a plain word on
// any machine.  Each search gives a mask, bit i for byte i, and both ways
// give the same masks.  Only the step from a vector's compares to a mask
// differs by machine, in TopBits below.
#ifndef VELMOX_PLATFORM_BYTE_VECTORS_H_
#define VELMOX_PLATFORM_BYTE_VECTORS_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/vector_unit.h"
#include "text/words.h"

namespace velmox {

// Everything here has internal linkage: on 32-bit ARM one file is compiled
// for NEON and the others not, and no function of one may stand in for
// another's.
namespace {

// The vectors exist where they are the machine's own (elsewhere, i386 or
// 32-bit ARM without NEON, the word search is the one).
#if defined(__SSE2__) || defined(__ARM_NEON)
#define VELMOX_HAS_BYTES16 1

typedef unsigned char Bytes16 __attribute__((vector_size(16)));

inline Bytes16 Load16(const char* at) {
  Bytes16 bytes;
  std::memcpy(&bytes, at, sizeof bytes);
  return bytes;
}

inline Bytes16 Splat16(char c) { return Bytes16{} + static_cast<unsigned char>(c); }

// 0xFF in each byte that equals the other's, 0 elsewhere.
inline Bytes16 Equal16(Bytes16 a, Bytes16 b) { return reinterpret_cast<Bytes16>(a == b); }

#if !defined(__SSE2__)
// Pairs of neighbouring bytes added, of `a` and then of `b`: 8 sums each.
inline Bytes16 AddPairs16(Bytes16 a, Bytes16 b) {
  return __builtin_shufflevector(a, b, 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30) +
         __builtin_shufflevector(a, b, 1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
}
#endif

// Of compares (bytes 0xFF or 0) of 64 bytes, held as four vectors in order,
// bit i for byte i.
inline std::uint64_t TopBits64(Bytes16 a, Bytes16 b, Bytes16 c, Bytes16 d) {
#if defined(__SSE2__)
  auto bits = [](Bytes16 v) { return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(__m128i(v)))}; };
  return bits(a) | bits(b) << 16 | bits(c) << 32 | bits(d) << 48;
#else
  // Each byte's own bit kept, then the bits of each eight bytes summed into
  // one byte by three rounds of neighbours added (Advanced SIMD's pairwise
  // add).
  const Bytes16 weights = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  Bytes16 sums = AddPairs16(AddPairs16(a & weights, b & weights), AddPairs16(c & weights, d & weights));
  sums = AddPairs16(sums, sums);
  char bytes[sizeof sums];
  std::memcpy(bytes, &sums, sizeof bytes);
  return LoadWord<std::uint64_t>(bytes);
#endif
}

// Of 16 compares, bit i for byte i.
inline std::uint32_t TopBits16(Bytes16 a) {
#if defined(__SSE2__)
  return static_cast<std::uint16_t>(_mm_movemask_epi8(__m128i(a)));
#else
  return static_cast<std::uint32_t>(TopBits64(a, Bytes16{}, Bytes16{}, Bytes16{}));
#endif
}

#endif  // VELMOX_HAS_BYTES16

// Words, eight bytes each, the first lowest (as LoadWord gives them).
inline constexpr std::uint64_t kOnes = 0x0101010101010101ull, kTops = 0x8080808080808080ull;

// The top bit of each byte of `word` that equals `c`, exactly (no sum or
// difference reaches into the next byte).
inline std::uint64_t BytesEqual(std::uint64_t word, char c) {
  constexpr std::uint64_t kLow7 = ~kTops;
  std::uint64_t x = word ^ (kOnes * static_cast<unsigned char>(c));
  return ~(((x & kLow7) + kLow7) | x | kLow7);
}

// The same, cheaper, with one mistake: a byte c ^ 1 right above (after) a
// byte found, or above such a byte, has its top bit too.  The difference
// borrows from the next byte only out of a byte that equals c.
inline std::uint64_t BytesEqualOrAbove(std::uint64_t word, char c) {
  std::uint64_t x = word ^ (kOnes * static_cast<unsigned char>(c));
  return (x - kOnes) & ~x & kTops;
}

// The same for a word whose bytes are all below 0x80, cheaper still, with
// the same one mistake.
inline std::uint64_t AsciiBytesEqualOrAbove(std::uint64_t word, char c) {
  return ((word ^ (kOnes * static_cast<unsigned char>(c))) - kOnes) & kTops;
}

// The top bits of a word's bytes gathered into its low byte, bit i for byte i.
inline std::uint64_t GatherTopBits(std::uint64_t tops) { return tops * 0x0002040810204081ull >> 56; }

// Whether any of the bytes [at + 1, at + 49) is `c`, eight at a time.
inline bool AnyOf48(const char* at, char c) {
  std::uint64_t found = 0;
  for (std::size_t i = 1; i < 49; i += 8) found |= BytesEqualOrAbove(LoadWord<std::uint64_t>(at + i), c);
  return found != 0;
}

// The places s among the first 48 of `text` (bit s) where text[s] is `first`,
// text[s + 1] is `second` and text[s + 8] is `ninth`; the bytes of `text` up
// to 56 are read.  By vector where the machine has one and it may be used,
// 16 places at a time (nothing more when `second` is nowhere), or 8 at a time
// in words.
#ifdef VELMOX_HAS_BYTES16
// Chosen once, as the vector unit is.
const bool kPlacesByVector = UsableVectorUnit() != VectorUnit::kNone;
#endif

inline std::uint64_t PlacesOfThree(const char* text, char first, char second, char ninth) {
  std::uint64_t places = 0;
#ifdef VELMOX_HAS_BYTES16
  if (kPlacesByVector) {
    const Bytes16 s = Splat16(second);
    Bytes16 seconds[3] = {Equal16(Load16(text + 1), s), Equal16(Load16(text + 17), s), Equal16(Load16(text + 33), s)};
    if (TopBits16(seconds[0] | seconds[1] | seconds[2]) == 0) return 0;
    for (int i = 0; i < 3; ++i) {
      Bytes16 hits = Equal16(Load16(text + 16 * i), Splat16(first)) & seconds[i] &
                     Equal16(Load16(text + 16 * i + 8), Splat16(ninth));
      places |= std::uint64_t{TopBits16(hits)} << (16 * i);
    }
    return places;
  }
#endif
  // In words: nothing more when `second` is nowhere, as in most lines.
  if (!AnyOf48(text, second)) return 0;
  for (std::size_t at = 0; at < 48; at += 8) {
    places |= GatherTopBits(BytesEqual(LoadWord<std::uint64_t>(text + at), first) &
                            BytesEqual(LoadWord<std::uint64_t>(text + at + 1), second) &
                            BytesEqual(LoadWord<std::uint64_t>(text + at + 8), ninth))
              << at;
  }
  return places;
}

}  // namespace
}  // namespace velmox

#endif  // VELMOX_PLATFORM_BYTE_VECTORS_H_
