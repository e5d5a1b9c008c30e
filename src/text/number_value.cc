#include "text/number_value.h"

#include <algorithm>

namespace velmox {

namespace {

constexpr std::int64_t kCap = 1'000'000'000'000'000;  // far beyond 16 bits
constexpr std::int64_t kExponentCap = 1'000'000;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::int64_t Shift(std::int64_t value, int digit, int base) {
  if (value >= kCap) return kCap;
  return std::min(value * base + digit, kCap);
}

// &H followed by hexadecimal digits, &O or & followed by octal digits; no
// blanks are skipped in this form.
Number WholeInBase(std::string_view text) {
  int base = 8;
  if (!text.empty() && (text[0] == 'H' || text[0] == 'h')) {
    base = 16;
    text.remove_prefix(1);
  } else if (!text.empty() && (text[0] == 'O' || text[0] == 'o')) {
    text.remove_prefix(1);
  }
  std::int64_t value = 0;
  for (char c : text) {
    int digit;
    if (IsDigit(c)) {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      break;
    }
    if (digit >= base) break;
    value = Shift(value, digit, base);
  }
  return Number{value, Fraction::kNone};
}

}  // namespace

bool BeginsWithNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  if (i < text.size() && text[i] == '&') return true;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  bool seen_point = false;
  for (; i < text.size(); ++i) {
    if (IsDigit(text[i])) return true;
    if (text[i] == '.' && !seen_point) {
      seen_point = true;
    } else if (!IsBlank(text[i])) {
      return false;
    }
  }
  return false;
}

Number NumberValueInGeneral(std::string_view text) {
  std::size_t i = 0;
  auto skip_blanks = [&] {
    while (i < text.size() && IsBlank(text[i])) ++i;
  };
  skip_blanks();
  if (i < text.size() && text[i] == '&') return WholeInBase(text.substr(i + 1));

  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
    skip_blanks();
  }

  // The mantissa: digits, a point, digits, with blanks anywhere between.
  std::size_t mantissa_begin = i;
  std::int64_t digits_before_point = 0;
  std::int64_t digit_count = 0;
  bool seen_point = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (IsDigit(c)) {
      ++digit_count;
      if (!seen_point) ++digits_before_point;
    } else if (c == '.' && !seen_point) {
      seen_point = true;
    } else if (!IsBlank(c)) {
      break;
    }
  }
  std::size_t mantissa_end = i;
  if (digit_count == 0) return Number{};

  std::int64_t exponent = 0;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
    ++i;
    skip_blanks();
    bool exponent_negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
      exponent_negative = text[i] == '-';
      ++i;
    }
    for (; i < text.size(); ++i) {
      if (IsDigit(text[i])) {
        exponent = std::min(exponent * 10 + (text[i] - '0'), kExponentCap);
      } else if (!IsBlank(text[i])) {
        break;
      }
    }
    if (exponent_negative) exponent = -exponent;
  }

  // Digits with index below `whole_digits` form the whole part, the rest the
  // fraction.
  std::int64_t whole_digits = digits_before_point + exponent;
  std::int64_t whole = 0;
  int first_fraction_digit = whole_digits < 0 ? 0 : -1;  // leading zeros of a small number
  bool nonzero_after_first = false;
  std::int64_t index = 0;
  for (std::size_t k = mantissa_begin; k < mantissa_end; ++k) {
    if (!IsDigit(text[k])) continue;
    int digit = text[k] - '0';
    if (index < whole_digits) {
      whole = Shift(whole, digit, 10);
    } else if (first_fraction_digit < 0) {
      first_fraction_digit = digit;
    } else if (digit != 0) {
      nonzero_after_first = true;
    }
    ++index;
  }
  for (; index < whole_digits && whole < kCap; ++index) whole = Shift(whole, 0, 10);

  Fraction fraction = Fraction::kNone;
  if (first_fraction_digit > 5 || (first_fraction_digit == 5 && nonzero_after_first)) {
    fraction = Fraction::kAboveHalf;
  } else if (first_fraction_digit == 5) {
    fraction = Fraction::kHalf;
  } else if (first_fraction_digit > 0 || nonzero_after_first) {
    fraction = Fraction::kBelowHalf;
  }

  if (!negative) return Number{whole, fraction};
  // -(w + f) = (-w - 1) + (1 - f)
  if (fraction == Fraction::kNone) return Number{-whole, fraction};
  Fraction mirrored = fraction == Fraction::kBelowHalf   ? Fraction::kAboveHalf
                      : fraction == Fraction::kAboveHalf ? Fraction::kBelowHalf
                                                         : Fraction::kHalf;
  return Number{-whole - 1, mirrored};
}

}  // namespace velmox
