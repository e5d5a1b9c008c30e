#include "text/shown.h"

#include <gtest/gtest.h>

#include <string>

namespace velmox {
namespace {

// Which bytes are control bytes: 0x00-0x1F, 0x7F, both bytes of a C1
// character of UTF-8, and bytes 0x80-0x9F outside any UTF-8 character; on a
// terminal, a text that is not UTF-8 shows wholly in code page 437.
TEST(ShownTest, ControlBytesAreEscapedOffATerminalAndGlyphsOnIt) {
  struct {
    const char* name;
    std::string text;
    std::string escaped;
    std::string terminal;
  } cases[] = {
      {"plain ASCII", "SORVIK.LOG", "SORVIK.LOG", "SORVIK.LOG"},
      {"C0 controls and DEL", "a\tb\x1b\x7f", "a\\x09b\\x1B\\x7F", "a\u25CBb\u2190\u2302"},
      {"a C1 character (CSI) of UTF-8",
       "a\xC2\x9B"
       "b",
       "a\\xC2\\x9Bb", "a\u252C\u00A2b"},
      {"U+00A0 and U+00E9 are no controls", "\xC2\xA0\xC3\xA9", "\xC2\xA0\xC3\xA9", "\xC2\xA0\xC3\xA9"},
      {"a lone byte 0x9B",
       "a\x9B"
       "b",
       "a\\x9Bb", "a\u00A2b"},
      {"code page 437 text", "P\x8EST\x82", "P\\x8EST\\x82", "P\u00C4ST\u00E9"},
      {"code page 437 above 0x9F", "\xA0\xE1", "\xA0\xE1", "\u00E1\u00DF"},
      {"an overlong form is no UTF-8", "\xC0\xAF", "\xC0\xAF", "\u2514\u00BB"},
      {"a cut-off character", "ab\xE2\x94", "ab\xE2\\x94", "ab\u0393\u00F6"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EscapedControls(c.text), c.escaped) << c.name;
    EXPECT_EQ(ForTerminal(c.text), c.terminal) << c.name;
    EXPECT_EQ(Shown(c.text, false), c.escaped) << c.name;
    EXPECT_EQ(Shown(c.text, true), c.terminal) << c.name;
  }
  EXPECT_TRUE(IsValidUtf8("caf\xC3\xA9 \xF0\x9F\x93\xAC"));
  EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));      // a surrogate
  EXPECT_FALSE(IsValidUtf8("\xF4\x90\x80\x80"));  // above U+10FFFF
}

}  // namespace
}  // namespace velmox
