// Colours in the bulletin: a colour digit ("0"-"9", "A"-"F") names one of the
// 16 PC text colours, and an @X code "@X" + background + foreground digit sets
// the colours of the text after it.
#ifndef VELMOX_BULLETIN_COLOUR_H_
#define VELMOX_BULLETIN_COLOUR_H_

#include <string>
#include <string_view>

#include "config/settings.h"

namespace velmox {

// The 16 colour names, in the order of their digits.
inline constexpr std::string_view kColourNames[16] = {
    "Black", "Blue",       "Green",       "Cyan",       "Red",       "Magenta",       "Brown",  "White",
    "Gray",  "BrightBlue", "BrightGreen", "BrightCyan", "BrightRed", "BrightMagenta", "Yellow", "BrightWhite",
};

// The digit of a colour name, letters compared case-blind; "0" (black) for a
// name it does not know.
char ColourDigit(std::string_view name);

// The bulletin's attribute strings.  The first group (TitleAttr and the column
// prefixes) is built after the settings are read, the second (the bar
// attributes) after the log has been scanned.
struct AttributeStrings {
  std::string TitleAttr;
  std::string NetPfx, DatePfx, TimePfx, ImpPfx, ExpPfx;  // "@X" + background digit
  std::string HiAttr, BarHiAttr, BarShAttr, LabelAttr, ShAttr;
  std::string Sep;  // BarHiAttr, 0xDD, BarShAttr, 0xDE
};

void BuildColumnAttributes(const Settings& settings, AttributeStrings& attributes);
void BuildBarAttributes(const Settings& settings, AttributeStrings& attributes);

// The five cell codes of one bulletin line: each column's background with the
// line's foreground colour.
struct Cells {
  std::string NetCell, DateCell, TimeCell, ImpCell, ExpCell;
};

Cells CellAttributes(const AttributeStrings& attributes, std::string_view colour);

}  // namespace velmox

#endif  // VELMOX_BULLETIN_COLOUR_H_
