#include "driver/command_tail.h"

#include "text/text.h"

namespace velmox {

CommandTail ReadCommandTail(const std::vector<std::string>& arguments) {
  std::string joined;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) joined += ' ';
    joined += arguments[i];
  }
  std::size_t first = joined.find_first_not_of(' ');
  joined.erase(0, first == std::string::npos ? joined.size() : first);
  return CommandTail{UpperCase(joined), joined};
}

IniName IniFileOf(const std::vector<std::string>& arguments) {
  CommandTail tail = ReadCommandTail(arguments);
  if (tail.path.empty()) return IniName{DefaultIniFile, DefaultIniFile};
  return IniName{tail.shown, tail.path};
}

}  // namespace velmox
