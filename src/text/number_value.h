// Reading numbers from texts the way the INI file and the log write them:
// blanks skipped anywhere, an optional sign, digits, a fraction and an
// exponent (E or D), or &H / &O whole numbers; a text that does not begin with
// a number reads as 0.  The value is kept exactly enough to round it to a
// 16-bit integer, an exact half going to the even neighbour.
#ifndef VELMOX_TEXT_NUMBER_VALUE_H_
#define VELMOX_TEXT_NUMBER_VALUE_H_

#include <cstdint>
#include <string_view>

namespace velmox {

// What lies between a number and the whole number below it.
enum class Fraction : std::uint8_t { kNone, kBelowHalf, kHalf, kAboveHalf };

struct Number {
  std::int64_t whole = 0;  // the value rounded down; far-out values are capped
  Fraction fraction = Fraction::kNone;
};

// Whether the text begins with a number (after blanks, a sign and blanks,
// at least one digit before anything but a point or a blank; or the &H, &O
// or & form); any other text reads as 0.
bool BeginsWithNumber(std::string_view text);

// Any text other than a few spaces and digits.
Number NumberValueInGeneral(std::string_view text);

inline Number NumberValue(std::string_view text) {
  // The fields of the log are short runs of spaces and digits.
  if (text.size() <= 9) {
    std::int64_t value = 0;
    for (char c : text) {
      if (c >= '0' && c <= '9') {
        value = value * 10 + (c - '0');
      } else if (c != ' ') {
        return NumberValueInGeneral(text);
      }
    }
    return Number{value, Fraction::kNone};
  }
  return NumberValueInGeneral(text);
}

// 16-bit sums that stop at -32768 and 32767 instead of wrapping.
inline std::int16_t SaturateToInt16(std::int64_t value) {
  return static_cast<std::int16_t>(value < INT16_MIN ? INT16_MIN : value > INT16_MAX ? INT16_MAX : value);
}

// Rounds to the nearest 16-bit integer (a half to even); values beyond the
// range give its nearer bound.
inline std::int16_t RoundToInt16(Number number) {
  std::int64_t rounded = number.whole;
  if (number.fraction == Fraction::kAboveHalf || (number.fraction == Fraction::kHalf && (rounded & 1) != 0)) {
    ++rounded;
  }
  return SaturateToInt16(rounded);
}

inline std::int16_t NumberValue16(std::string_view text) { return RoundToInt16(NumberValue(text)); }

// `base` plus `number`, rounded as above.
inline std::int16_t AddRounded(std::int16_t base, Number number) {
  number.whole += base;
  return RoundToInt16(number);
}

}  // namespace velmox

#endif  // VELMOX_TEXT_NUMBER_VALUE_H_
