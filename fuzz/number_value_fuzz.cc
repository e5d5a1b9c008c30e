// NumberValue on any text.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "text/number_value.h"

using velmox::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::int16_t value = velmox::NumberValue16(text);

  // Blanks in front change nothing, nor does text after a character that
  // cannot continue a number.
  Check(velmox::NumberValue16(" \t\r\n" + text) == value, "leading blanks are skipped");
  Check(velmox::NumberValue16(text + "\x01" + "99") == value, "the number ends at a character that cannot continue it");

  // Adding keeps the exact value until the sum is rounded.
  velmox::Number number = velmox::NumberValue(text);
  Check(velmox::AddRounded(0, number) == value, "adding to 0 is rounding");

  // A plain decimal reads as strtod reads it, rounded half to even.
  bool plain = !text.empty() && text.size() <= 12;
  int digits = 0, points = 0;
  for (std::size_t i = 0; plain && i < text.size(); ++i) {
    char c = text[i];
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c == '.') {
      ++points;
    } else if (!(i == 0 && (c == '-' || c == '+'))) {
      plain = false;
    }
  }
  if (plain && digits > 0 && points <= 1) {
    double exact = std::strtod(text.c_str(), nullptr);
    double rounded = std::nearbyint(exact);  // the default mode rounds half to even
    rounded = rounded < -32768 ? -32768 : rounded > 32767 ? 32767 : rounded;
    Check(static_cast<double>(value) == rounded, "a plain decimal rounds half to even");
  }
  return 0;
}
