#include "text/text.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace velmox {
namespace {

// Shows a text with its control and high bytes as \xHH, so that a failure
// names the bytes.
std::string Shown(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

TEST(TextTest, TrimSpacesRemovesSpacesOnlyAndKeepsTheTextItself) {
  struct {
    std::string text;
    std::string trimmed;
  } cases[] = {
      {"", ""},
      {"    ", ""},
      {"abc", "abc"},
      {"  a b  ", "a b"},  // spaces inside stay
      {"\tabc\t", "\tabc\t"},
      {" \t abc \t ", "\t abc \t"},
      {"\r\nabc\r\n", "\r\nabc\r\n"},
      {"\xFFxyz\xFF", "\xFFxyz\xFF"},  // 0xFF is a blank on screen, not a space
      {" \xA0 ", "\xA0"},
      {std::string(" \0 ", 3), std::string(1, '\0')},
  };
  for (const auto& c : cases) {
    std::string_view trimmed = TrimSpaces(c.text);
    EXPECT_EQ(trimmed, c.trimmed) << Shown(c.text);
    if (!trimmed.empty()) {
      // A view into the text, not a copy that could go away.
      EXPECT_GE(trimmed.data(), c.text.data()) << Shown(c.text);
      EXPECT_LE(trimmed.data() + trimmed.size(), c.text.data() + c.text.size()) << Shown(c.text);
    }
  }
}

TEST(TextTest, OnlySpacesMakeATextBlank) {
  struct {
    std::string text;
    bool blank;
  } cases[] = {
      {"", true},
      {" ", true},
      {"     ", true},
      {"\t", false},
      {"  \t  ", false},
      {" x ", false},
      {std::string(1, '\0'), false},
      {"\xFF", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsBlank(c.text), c.blank) << Shown(c.text);
}

TEST(TextTest, UpperCaseChangesTheLettersAToZOnly) {
  EXPECT_EQ(UpperCase("abcdefghijklmnopqrstuvwxyz"), "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  EXPECT_EQ(UpperCase("Hub12Token = NorthHub; 5 msgs!"), "HUB12TOKEN = NORTHHUB; 5 MSGS!");
  EXPECT_EQ(UpperCase(std::string("a\0b", 3)), std::string("A\0B", 3));
  EXPECT_EQ(UpperCase(""), "");
  // Every other byte stays: the neighbours of a-z ('`' and '{'), the upper
  // case letters, and the code page 437 letters from 0x80 on, whose upper
  // case forms lie elsewhere (0x84 is a with dots, 0x8E its capital).
  for (int b = 0; b < 256; ++b) {
    if (b >= 'a' && b <= 'z') continue;
    std::string text(1, static_cast<char>(b));
    EXPECT_EQ(UpperCase(text), text) << Shown(text);
    EXPECT_EQ(UpperAscii(text[0]), text[0]) << Shown(text);
  }
}

TEST(TextTest, CaseBlindComparisonFoldsOnlyAToZ) {
  struct {
    std::string a;
    std::string b;
    bool equal;
  } cases[] = {
      {"", "", true},
      {"LogFile", "LOGFILE", true},
      {"logfile", "LogFile", true},
      {"Hub12Token", "hub12token", true},
      {"LogFile", "LogFile ", false},  // length counts
      {" LogFile", "LogFile", false},  // so do spaces
      {"LogFile", "LogFilf", false},
      {"@", "`", false},  // 0x40 and 0x60 are no case pair
      {"[", "{", false},
      {"^", "~", false},
      {"\x84", "\x8E", false},  // the code page's a and A with dots
      {"\xE0", "\xC0", false},  // a pair in Latin-1, not here
      {"\xE4", "\xC4", false},
      {"a\tb", "A b", false},
      {std::string("a\0", 2), "A", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EqualsCaseBlind(c.a, c.b), c.equal) << Shown(c.a) << " " << Shown(c.b);
    EXPECT_EQ(EqualsCaseBlind(c.b, c.a), c.equal) << Shown(c.b) << " " << Shown(c.a);
  }
}

TEST(TextTest, StartsWithCaseBlind) {
  struct {
    std::string text;
    std::string prefix;
    bool starts;
  } cases[] = {
      {"", "", true},
      {"LogFile", "", true},
      {"LogFileName=x", "LOGFILE", true},  // what follows the prefix is not looked at
      {"[config] ; main", "[CONFIG]", true},
      {"LogFile", "logfile", true},
      {"LogFil", "LogFile", false},  // a text shorter than the prefix never starts with it
      {"", "a", false},
      {"LogFil", std::string("LogFil\0", 7), false},  // nothing is read past the text
      {" LogFile", "LogFile", false},
      {"\tLogFile", "LogFile", false},
      {"\xE0xy", "\xC0", false},
      {"\x84x", "\x8E", false},
      {"\x84x", "\x84X", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StartsWithCaseBlind(c.text, c.prefix), c.starts) << Shown(c.text) << " " << Shown(c.prefix);
  }
}

TEST(TextTest, EditDistanceCountsSingleEditsCaseBlind) {
  struct {
    std::string a;
    std::string b;
    std::size_t distance;
  } cases[] = {
      {"", "", 0},
      {"", "abc", 3},
      {"Colors", "COLORS", 0},
      {"Colours", "Colors", 1},      // one deleted
      {"LogFil", "LogFile", 1},      // one inserted at the end
      {"Hub2Tokn", "HUB2TOKEN", 1},  // inserted in the middle, case aside
      {"NumRun", "NumRuns", 1},
      {"BarHilight", "BarHighlight", 2},
      {"kitten", "sitting", 3},  // two replaced, one inserted
      {"ab", "ba", 2},           // a swap is two edits
      {"flaw", "lawn", 2},
      {"abc", "xyz", 3},
      {"\xE0", "\xC0", 1},  // no case pair above 0x7F
      {"a\tb", "a b", 1},
      {"LightCyan", "BrightCyan", 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EditDistanceCaseBlind(c.a, c.b), c.distance) << Shown(c.a) << " " << Shown(c.b);
    EXPECT_EQ(EditDistanceCaseBlind(c.b, c.a), c.distance) << Shown(c.b) << " " << Shown(c.a);
  }
}

TEST(TextTest, ColumnsAreCountedFromOneAndStopAtTheEnd) {
  const std::string line = "12-24-26 10:00";
  struct {
    std::string_view text;
    std::size_t first;
    std::size_t last;
    std::string_view columns;
  } cases[] = {
      {line, 1, 8, "12-24-26"}, {line, 10, 14, "10:00"},  {line, 1, 14, line},
      {line, 14, 14, "0"},      {line, 10, 200, "10:00"},  // as far as the text reaches
      {line, 15, 20, ""},                                  // just past the end
      {line, 40, 50, ""},       {"", 1, 1, ""},           {"abc", 3, 3, "c"},
  };
  for (const auto& c : cases) {
    std::string_view columns = Columns(c.text, c.first, c.last);
    EXPECT_EQ(columns, c.columns) << Shown(c.text) << " " << c.first << "-" << c.last;
  }
  // The count field of a detail line cut short after column 66.
  std::string detail = std::string(64, '.') + "12";
  EXPECT_EQ(Columns(detail, 65, 68), "12");
  EXPECT_EQ(Columns(detail.substr(0, 64), 65, 68), "");
}

}  // namespace
}  // namespace velmox
