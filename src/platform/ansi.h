// ANSI terminal colours for the 16 colours of the PC text palette.
#ifndef VELMOX_PLATFORM_ANSI_H_
#define VELMOX_PLATFORM_ANSI_H_

#include <string>

namespace velmox {

// The SGR sequence that sets a PC foreground (0-15) and background colour
// (0-15; 8 to 15 become the bright backgrounds).
std::string AnsiColours(int foreground, int background);

inline constexpr char kAnsiReset[] = "\x1b[0m";

}  // namespace velmox

#endif  // VELMOX_PLATFORM_ANSI_H_
