// Reading numbers from texts the way the INI file and the log write them:
// blanks skipped anywhere, an optional sign, digits, a fraction and an
// exponent (E or D), or &H / &O whole numbers; a text that does not begin with
// a number reads as 0.  The value is kept exactly enough to round it to a
// 16-bit integer, an exact half going to the even neighbour.
#ifndef VELMOX_CONFIG_NUMBER_VALUE_H_
#define VELMOX_CONFIG_NUMBER_VALUE_H_

#include <cstdint>
#include <string_view>

namespace velmox {

// What lies between a number and the whole number below it.
enum class Fraction : std::uint8_t { kNone, kBelowHalf, kHalf, kAboveHalf };

struct Number {
  std::int64_t whole = 0;  // the value rounded down; far-out values are capped
  Fraction fraction = Fraction::kNone;
};

Number NumberValue(std::string_view text);

// Rounds to the nearest 16-bit integer (a half to even); values beyond the
// range give its nearer bound.
std::int16_t RoundToInt16(Number number);

// `base` plus `number`, rounded as above.
std::int16_t AddRounded(std::int16_t base, Number number);

inline std::int16_t NumberValue16(std::string_view text) { return RoundToInt16(NumberValue(text)); }

// 16-bit sums that stop at -32768 and 32767 instead of wrapping.
std::int16_t SaturatingAdd(std::int16_t a, std::int16_t b);
std::int16_t SaturateToInt16(std::int64_t value);

}  // namespace velmox

#endif  // VELMOX_CONFIG_NUMBER_VALUE_H_
