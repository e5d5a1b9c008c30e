// The command line after the program's name, which names the INI file.
#ifndef VELMOX_DRIVER_COMMAND_TAIL_H_
#define VELMOX_DRIVER_COMMAND_TAIL_H_

#include <string>
#include <vector>

namespace velmox {

inline constexpr char DefaultIniFile[] = "VELMOX.INI";

// The arguments joined by single spaces, leading spaces removed.  Messages
// show it with a-z upper-cased; the file is opened under the name as typed.
struct CommandTail {
  std::string shown;
  std::string path;
};
CommandTail ReadCommandTail(const std::vector<std::string>& arguments);

// The INI file a command tail names: as messages show it, and as it is opened.
struct IniName {
  std::string shown;
  std::string path;
};
IniName IniFileOf(const std::vector<std::string>& arguments);

}  // namespace velmox

#endif  // VELMOX_DRIVER_COMMAND_TAIL_H_
