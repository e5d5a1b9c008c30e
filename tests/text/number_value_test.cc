#include "text/number_value.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace velmox {
namespace {

struct Case {
  const char* text;
  int rounded;
};

const Case kCases[] = {
    // Plain numbers, blanks anywhere.
    {"15", 15},
    {"  20  ", 20},
    {"2 0", 20},
    {"\t1\r\n2", 12},
    {"- 5", -5},
    {"+7", 7},
    // No number at all.
    {"", 0},
    {"abc", 0},
    {".", 0},
    {"-", 0},
    {"E5", 0},
    {"x12", 0},
    // The number ends at the first character that cannot continue it.
    {"12abc", 12},
    {"1.2.3", 1},
    {"3-4", 3},
    // Fractions round to the nearest, an exact half to even.
    {"2.5", 2},
    {"3.5", 4},
    {"-2.5", -2},
    {"-3.5", -4},
    {"0.5", 0},
    {".5", 0},
    {"1.5", 2},
    {"2.5000001", 3},
    {"2.4999999", 2},
    {"-0.3", 0},
    {"-0.7", -1},
    {"5.", 5},
    // Exponents, E or D, either case.
    {"1E2", 100},
    {"1e2", 100},
    {"25D-1", 2},
    {"35d-1", 4},
    {"1E", 1},
    {"1E 2", 100},
    {"1 E2", 100},
    {"5E-1", 0},
    {"15E-1", 2},
    {"0.0000000000000000000000015E24", 2},
    // Beyond 16 bits: the nearer bound.
    {"40000", 32767},
    {"-40000", -32768},
    {"32767.5", 32767},
    {"-32768.5", -32768},
    {"1E400", 32767},
    {"-1E99999999", -32768},
    {"99999999999999999999999999", 32767},
    // &H and &O whole numbers, no blanks skipped, no sign.
    {"&H1F", 31},
    {"&h1f", 31},
    {"&O17", 15},
    {"&17", 15},
    {"&HFFFF", 32767},
    {"&H", 0},
    {"&", 0},
    {"&18", 1},
    {"&H 5", 0},
    {"-&H5", 0},
    {"  &H10", 16},
};

TEST(NumberValueTest, ReadsTextsAsNumbers) {
  for (const Case& c : kCases) EXPECT_EQ(NumberValue16(c.text), c.rounded) << '"' << c.text << '"';
}

// velmox-check tells "is not a number (reads as 0)" from a number that is 0.
TEST(NumberValueTest, TellsATextThatIsNoNumber) {
  const std::set<std::string> none{"", "abc", ".", "-", "E5", "x12", "-&H5"};
  for (const Case& c : kCases) EXPECT_EQ(BeginsWithNumber(c.text), !none.count(c.text)) << '"' << c.text << '"';
}

TEST(NumberValueTest, AddingKeepsTheFractionUntilTheSumIsRounded) {
  EXPECT_EQ(AddRounded(0, NumberValue("2.5")), 2);
  EXPECT_EQ(AddRounded(1, NumberValue("2.5")), 4);   // 3.5 rounds to 4
  EXPECT_EQ(AddRounded(3, NumberValue("-2.5")), 0);  // 0.5 rounds to 0
  EXPECT_EQ(AddRounded(32760, NumberValue("100")), 32767);
  EXPECT_EQ(AddRounded(-32760, NumberValue("-100")), -32768);
}

TEST(NumberValueTest, SumsSaturate) {
  EXPECT_EQ(SaturateToInt16(32000 + 1000), 32767);
  EXPECT_EQ(SaturateToInt16(-32000 - 1000), -32768);
  EXPECT_EQ(SaturateToInt16(5 - 7), -2);
}

}  // namespace
}  // namespace velmox
