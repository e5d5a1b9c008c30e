/*
 * Checks the conversion of code page 437 bytes to UTF-8, first against a table of chosen glyphs,
 * then over all 256 byte values. The second test passes each result through a strict decoder
 * written here, so its verdict does not rest on the code under test.
 */
#include "text/cp437.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

namespace velmox {
namespace {

std::string Utf8Of(unsigned char byte) {
  std::string out;
  AppendCp437AsUtf8(byte, out);
  return out;
}

// The one code point that `text` encodes as well-formed UTF-8 (shortest
// form, no surrogate, at most U+10FFFF), or nothing.
std::optional<char32_t> DecodeOne(const std::string& text) {
  if (text.empty()) return std::nullopt;
  auto lead = static_cast<unsigned char>(text[0]);
  // Stays 0 for a byte that cannot lead: a continuation byte, 0xC0 and 0xC1 (overlong forms only),
  // or 0xF5 and up.
  std::size_t length = 0;
  if (lead < 0x80) {
    length = 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
  }
  if (length == 0 || text.size() != length) return std::nullopt;
  // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. E2 98 BA
  // starts with 2, then becomes 0x98, then 0x263A.
  char32_t c = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (next & 0x3F);
  }
  // Indexed by length: the smallest code point that needs that many bytes. E0 80 80 decodes to 0,
  // below 0x800, and is refused.
  constexpr char32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kShortest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  return c;
}

TEST(Cp437Test, BytesShowAsTheirPcGlyphs) {
  struct {
    unsigned char byte;
    std::string utf8;
    const char* glyph;
  } cases[] = {
      {0x00, std::string(1, '\0'), "NUL"},
      {0x01, "\xE2\x98\xBA", "white smiling face"},
      {0x0D, "\xE2\x99\xAA", "eighth note, not a carriage return"},
      {0x1A, "\xE2\x86\x92", "right arrow, not the end of a file"},
      {0x20, " ", "space"},
      {0x41, "A", "A"},
      {0x7F, "\xE2\x8C\x82", "house"},
      {0x80, "\xC3\x87", "C with cedilla"},
      {0x9E, "\xE2\x82\xA7", "peseta sign"},
      {0xB0, "\xE2\x96\x91", "light shade"},
      {0xC4, "\xE2\x94\x80", "box line"},
      {0xDB, "\xE2\x96\x88", "full block"},
      {0xE1, "\xC3\x9F", "sharp s"},
      {0xFF, "\xC2\xA0", "no-break space"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8Of(c.byte), c.utf8) << c.glyph;
    // Appended: what the text held before stays.
    std::string out = "ab";
    AppendCp437AsUtf8(c.byte, out);
    EXPECT_EQ(out, "ab" + c.utf8) << c.glyph;
  }
}

TEST(Cp437Test, EveryByteIsOneDistinctPrintableCharacter) {
  std::set<char32_t> seen;
  // An int counter, since an unsigned char would wrap from 255 to 0 and never end the loop.
  for (int b = 0; b < 256; ++b) {
    auto byte = static_cast<unsigned char>(b);
    std::optional<char32_t> c = DecodeOne(Utf8Of(byte));
    ASSERT_TRUE(c) << "byte " << b << " is not one well-formed UTF-8 character";
    seen.insert(*c);
    if (b >= 0x20 && b < 0x7F) {
      EXPECT_EQ(*c, static_cast<char32_t>(b)) << "byte " << b << " is ASCII";
    } else if (b != 0) {
      // Control bytes are shown, never sent: no C0 or C1 control, no DEL.
      EXPECT_TRUE(*c >= 0xA0) << "byte " << b << " gives U+" << std::hex << static_cast<unsigned>(*c);
    }
  }
  // A set drops duplicates, so 256 entries mean that no two bytes share a character.
  EXPECT_EQ(seen.size(), 256u);
}

}  // namespace
}  // namespace velmox
