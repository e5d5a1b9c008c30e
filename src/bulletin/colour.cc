/*
 * Turns the colour names of the settings into @X codes. ColourDigit does each translation; the
 * column prefixes stay incomplete codes until CellAttributes adds a foreground digit, so
 * BuildColumnAttributes has to run before it.
 */
#include "bulletin/colour.h"

#include "text/text.h"

namespace velmox {

namespace {

std::string Code(std::string_view background, std::string_view foreground) {
  // The std::string makes + append the digit; on the bare literal it would move a pointer.
  return std::string("@X") + ColourDigit(background) + ColourDigit(foreground);
}

std::string Prefix(std::string_view background) { return std::string("@X") + ColourDigit(background); }

std::string BlackBackground(std::string_view foreground) { return std::string("@X0") + ColourDigit(foreground); }

}  // namespace

char ColourDigit(std::string_view name) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (int i = 0; i < 16; ++i) {
    if (EqualsCaseBlind(name, kColourNames[i])) return kDigits[i];
  }
  return '0';
}

void BuildColumnAttributes(const Settings& s, AttributeStrings& a) {
  a.TitleAttr = Code(s.TitleBG, s.TitleFG);
  a.NetPfx = Prefix(s.NetworkBG);
  a.DatePfx = Prefix(s.DateBG);
  a.TimePfx = Prefix(s.TimeBG);
  a.ImpPfx = Prefix(s.ImportsBG);
  a.ExpPfx = Prefix(s.ExportsBG);
}

void BuildBarAttributes(const Settings& s, AttributeStrings& a) {
  a.HiAttr = BlackBackground(s.BarHighlight);
  a.BarHiAttr = Code(s.BarBG, s.BarHighlight);
  a.BarShAttr = Code(s.BarBG, s.BarShadow);
  a.LabelAttr = Code(s.BarBG, s.LabelFG);
  a.ShAttr = BlackBackground(s.BarShadow);
  // Uses the two codes set above, so it has to come after them.
  a.Sep = a.BarHiAttr + "\xDD" + a.BarShAttr + "\xDE";
}

Cells CellAttributes(const AttributeStrings& a, std::string_view colour) {
  // One digit completes all five prefixes: "@X1" with "Yellow" gives "@X1E".
  char digit = ColourDigit(colour);
  return Cells{a.NetPfx + digit, a.DatePfx + digit, a.TimePfx + digit, a.ImpPfx + digit, a.ExpPfx + digit};
}

}  // namespace velmox
