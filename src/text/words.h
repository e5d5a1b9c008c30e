// Short texts handled eight characters at a time: a word holds characters
// with the first in its lowest byte, whatever the machine's byte order, so
// that shifts and masks mean the same everywhere.
#ifndef VELMOX_TEXT_WORDS_H_
#define VELMOX_TEXT_WORDS_H_

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace velmox {

// The word of the bytes as they lie in memory, first byte lowest.
template <typename Word>
Word FirstByteLowest(Word word) {
  if constexpr (std::endian::native == std::endian::little) {
    return word;
  } else if constexpr (sizeof word == 2) {
    return __builtin_bswap16(word);
  } else if constexpr (sizeof word == 4) {
    return __builtin_bswap32(word);
  } else {
    return __builtin_bswap64(word);
  }
}

template <typename Word>
Word LoadWord(const char* in) {
  Word word;
  std::memcpy(&word, in, sizeof word);
  return FirstByteLowest(word);
}

template <typename Word>
void StoreWord(Word word, char* out) {
  word = FirstByteLowest(word);
  std::memcpy(out, &word, sizeof word);
}

// The lowest `n` bytes of a word (n at most 8).
inline std::uint64_t LowBytes(std::uint64_t word, std::size_t n) {
  return n == 0 ? 0 : word & (~std::uint64_t{0} >> (64 - 8 * n));
}

// The first eight characters of a text as a word, filled out with `fill`
// where the text is shorter; it reads no byte outside the text, without a
// loop: two overlapping loads, or three single bytes for the shortest.
inline std::uint64_t Word8(std::string_view text, char fill) {
  std::size_t n = std::min<std::size_t>(text.size(), 8);
  const char* p = text.data();
  std::uint64_t word = 0;
  if (n >= 4) {
    word = LoadWord<std::uint32_t>(p) | std::uint64_t{LoadWord<std::uint32_t>(p + n - 4)} << (8 * (n - 4));
  } else if (n > 0) {
    word = std::uint64_t{static_cast<unsigned char>(p[0])} |
           std::uint64_t{static_cast<unsigned char>(p[n / 2])} << (8 * (n / 2)) |
           std::uint64_t{static_cast<unsigned char>(p[n - 1])} << (8 * (n - 1));
  }
  std::uint64_t fills = 0x0101010101010101ull * static_cast<unsigned char>(fill);
  return LowBytes(word, n) | (fills & ~LowBytes(~std::uint64_t{0}, n));
}

// Every count of 0 to 9999 in four characters, right-aligned after spaces,
// as the BBS writes a detail line's count and a condensed line writes its
// counts: one word each.
inline constexpr auto kCountWords = [] {
  std::array<std::uint32_t, 10000> words{};
  for (std::uint32_t value = 0; value < words.size(); ++value) {
    std::uint32_t word = 0x20202020u;
    std::uint32_t rest = value;
    for (int place = 3; place >= 0; --place) {
      word = (word & ~(0xFFu << (8 * place))) | ('0' + rest % 10) << (8 * place);
      rest /= 10;
      if (rest == 0) break;
    }
    words[value] = word;
  }
  return words;
}();

}  // namespace velmox

#endif  // VELMOX_TEXT_WORDS_H_
