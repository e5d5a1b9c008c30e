#include "bulletin/colour.h"

#include <gtest/gtest.h>

namespace velmox {
namespace {

TEST(ColourDigitTest, NamesToDigits) {
  struct {
    const char* name;
    char digit;
  } cases[] = {{"BrightBlue", '9'},
               {"brightblue", '9'},
               {"BRIGHTBLUE", '9'},
               {"Yellow", 'E'},
               {"Gray", '8'},
               {"White", '7'},
               {"BrightWhite", 'F'},
               {"black", '0'},
               {"Blue", '1'},
               {"Green", '2'},
               {"Cyan", '3'},
               {"Red", '4'},
               {"Magenta", '5'},
               {"Brown", '6'},
               {"BrightGreen", 'A'},
               {"BrightCyan", 'B'},
               {"BrightRed", 'C'},
               {"BrightMagenta", 'D'},
               // Unknown names, spaces included, give black.
               {"Grey", '0'},
               {"LightGray", '0'},
               {"Bright Blue", '0'},
               {"Orange", '0'},
               {"", '0'},
               {" Yellow", '0'},
               {"Yellow ", '0'}};
  for (auto c : cases) EXPECT_EQ(ColourDigit(c.name), c.digit) << '"' << c.name << '"';
}

TEST(AttributeStringsTest, DefaultColours) {
  Settings s;
  AttributeStrings a;
  BuildColumnAttributes(s, a);
  BuildBarAttributes(s, a);
  EXPECT_EQ(a.TitleAttr, "@X09");
  EXPECT_EQ(a.NetPfx + a.DatePfx + a.TimePfx + a.ImpPfx + a.ExpPfx, "@X0@X0@X0@X0@X0");
  EXPECT_EQ(a.HiAttr, "@X0F");
  EXPECT_EQ(a.BarHiAttr, "@X7F");
  EXPECT_EQ(a.BarShAttr, "@X78");
  EXPECT_EQ(a.LabelAttr, "@X70");
  EXPECT_EQ(a.ShAttr, "@X08");
  EXPECT_EQ(a.Sep, "@X7F\xDD@X78\xDE");
  Cells top = CellAttributes(a, s.BarShadow);
  EXPECT_EQ(top.NetCell + top.ExpCell, "@X08@X08");
  EXPECT_EQ(CellAttributes(a, s.BarHighlight).DateCell, "@X0F");
  EXPECT_EQ(CellAttributes(a, "BrightBlue").TimeCell, "@X09");
}

TEST(AttributeStringsTest, OtherColoursBackgroundFirst) {
  Settings s;
  s.BarBG = "Gray";
  s.BarHighlight = "Yellow";
  s.TitleBG = "Blue";
  s.TitleFG = "Yellow";
  s.DateBG = "Red";
  s.TimeBG = "BrightCyan";  // a background digit of 8 and up is written as it is
  AttributeStrings a;
  BuildColumnAttributes(s, a);
  BuildBarAttributes(s, a);
  EXPECT_EQ(a.BarHiAttr, "@X8E");
  EXPECT_EQ(a.HiAttr, "@X0E");
  EXPECT_EQ(a.TitleAttr, "@X1E");
  Cells cells = CellAttributes(a, "Green");
  EXPECT_EQ(cells.NetCell, "@X02");
  EXPECT_EQ(cells.DateCell, "@X42");
  EXPECT_EQ(cells.TimeCell, "@XB2");
}

}  // namespace
}  // namespace velmox
