// Short texts handled eight characters at a time: a word holds characters
// with the first in its lowest byte, so that shifts and masks mean the same
// in every place that handles them.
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

// Every word that Velmox loads from text or stores into it passes through
// LoadWord and StoreWord, which alone know the machine's byte order.
static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big,
              "Velmox's words expect a little-endian or a big-endian machine");

// A word turned between the order of its bytes in memory and the order of
// Velmox's words, first byte lowest: nothing on a little-endian machine, a
// byte swap on a big-endian one.  Turning twice gives the word back.
template <typename Word>
constexpr Word FirstByteLowest(Word word) {
  if constexpr (std::endian::native == std::endian::little || sizeof(Word) == 1) {
    return word;
  } else if constexpr (sizeof(Word) == 2) {
    return static_cast<Word>(__builtin_bswap16(static_cast<std::uint16_t>(word)));
  } else if constexpr (sizeof(Word) == 4) {
    return static_cast<Word>(__builtin_bswap32(static_cast<std::uint32_t>(word)));
  } else {
    static_assert(sizeof(Word) == 8);
    return static_cast<Word>(__builtin_bswap64(static_cast<std::uint64_t>(word)));
  }
}

// The word of the bytes at `in`, first byte lowest.
template <typename Word>
Word LoadWord(const char* in) {
  Word word;
  std::memcpy(&word, in, sizeof word);
  return FirstByteLowest(word);
}

// Puts a word's bytes at `out`, its lowest byte first.
template <typename Word>
void StoreWord(Word word, char* out) {
  word = FirstByteLowest(word);
  std::memcpy(out, &word, sizeof word);
}

// The word of a text of up to eight characters, zeros after them: a constant
// that loaded words are compared with.
constexpr std::uint64_t WordOf(std::string_view text) {
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < text.size() && i < 8; ++i)
    word |= std::uint64_t{static_cast<unsigned char>(text[i])} << (8 * i);
  return word;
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

// A count in a field of `width` columns (1 to 8), as the BBS writes a detail
// line's count and Velmox its counts: a space, or a minus sign when it is
// negative, then its digits without leading zeros, right-aligned after
// spaces; where that is longer than the field, its last `width` characters.
// As a word, first character lowest.
constexpr std::uint64_t CountWord(std::int32_t count, std::size_t width) {
  std::int64_t value = count;
  std::uint64_t magnitude = static_cast<std::uint64_t>(value < 0 ? -value : value);
  std::uint64_t word = 0;
  std::size_t place = width;  // the characters are put from the field's end
  do {
    word |= std::uint64_t{'0' + magnitude % 10} << (8 * --place);
    magnitude /= 10;
  } while (magnitude != 0 && place > 0);
  if (place > 0) word |= std::uint64_t{static_cast<unsigned char>(count < 0 ? '-' : ' ')} << (8 * --place);
  while (place > 0) word |= std::uint64_t{' '} << (8 * --place);
  return word;
}

// Every count of 0 to 9999 in four columns, one word each: the counts the
// BBS writes in its detail lines, and the digits of a condensed line's count
// fields after their space.
inline constexpr auto kCountWords = [] {
  std::array<std::uint32_t, 10000> words{};
  for (std::int32_t value = 0; value < static_cast<std::int32_t>(words.size()); ++value) {
    words[static_cast<std::size_t>(value)] = static_cast<std::uint32_t>(CountWord(value, 4));
  }
  return words;
}();

}  // namespace velmox

#endif  // VELMOX_TEXT_WORDS_H_
