#include "platform/ansi.h"

namespace velmox {

namespace {
// PC palette order (blue before red) to ANSI order.
constexpr int kAnsiOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};
}  // namespace

std::string AnsiColours(int foreground, int background) {
  foreground &= 15;
  background &= 15;
  int fg = foreground < 8 ? 30 + kAnsiOrder[foreground] : 90 + kAnsiOrder[foreground - 8];
  int bg = background < 8 ? 40 + kAnsiOrder[background] : 100 + kAnsiOrder[background - 8];
  return "\x1b[0;" + std::to_string(fg) + ";" + std::to_string(bg) + "m";
}

}  // namespace velmox
