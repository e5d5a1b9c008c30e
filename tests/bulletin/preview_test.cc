#include "bulletin/preview.h"

#include <gtest/gtest.h>

namespace velmox {
namespace {

TEST(PreviewTest, ColourCodesGlyphsAndLineEnds) {
  struct {
    const char* name;
    std::string bulletin;
    std::string shown;  // on a terminal with colours
    std::string plain;  // anywhere else
  } cases[] = {
      {"a code sets background then foreground", "@X1Eab", "\x1b[0;93;44mab", "ab"},
      {"bright backgrounds", "@X8F!", "\x1b[0;97;100m!", "!"},
      {"lower-case digits", "@X0c!", "\x1b[0;91;40m!", "!"},
      {"block characters become their glyphs", "\xDB\xDC\xDF\xB0", "\u2588\u2584\u2580\u2591",
       "\u2588\u2584\u2580\u2591"},
      {"CR LF ends a line", "a\r\nb", "a\nb", "a\nb"},
      {"colours go on in the next line", "@X1Ea\r\nb", "\x1b[0;93;44ma\x1b[0m\n\x1b[0;93;44mb", "a\nb"},
      {"a lone CR or LF is a glyph", "a\rb\nc", "a\u266Ab\u25D9c", "a\u266Ab\u25D9c"},
      {"an ESC byte is its glyph, never a command", "\x1b[31m", "\u2190[31m", "\u2190[31m"},
      {"an invalid code is text", "@XG1@X1", "@XG1@X1", "@XG1@X1"},
      {"a code cut off at the end is text", "x@X", "x@X", "x@X"},
      {"an at sign alone", "me@home", "me@home", "me@home"},
      {"NUL is a blank cell, never a raw byte", std::string("a\0b", 3), "a b", "a b"},
      {"@CLS@ is no text and takes no column", "@CLS@@cls@a@CLS", "a@CLS", "a@CLS"},
      {"codes alone leave an empty line", "@X07\r\n@X1F", "\x1b[0;37;40m\x1b[0m\n\x1b[0;37;40m\x1b[0;97;44m", "\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PreviewBulletin(c.bulletin), c.shown + "\x1b[0m\n") << c.name;
    EXPECT_EQ(PlainBulletin(c.bulletin), c.plain + "\n") << c.name;
  }
}

}  // namespace
}  // namespace velmox
