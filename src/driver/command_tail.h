// The command line after the program's name, which names the INI file.
#ifndef VELMOX_DRIVER_COMMAND_TAIL_H_
#define VELMOX_DRIVER_COMMAND_TAIL_H_

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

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

// Whether a file (or a link, not followed) of the name is there: a command
// tail that names one is the INI file, whatever it reads like.
bool NamesAFile(FileSystem& fs, const std::string& path);

// The command tail when it is exactly one of `words` and names no file.
std::optional<std::string_view> WholeTailIs(const std::vector<std::string>& arguments, FileSystem& fs,
                                            std::initializer_list<std::string_view> words);

// A command tail that may begin with a word of the program's own (velmox's
// -q): the whole tail is that word, or its first word followed by a space
// and the INI file's name, and no file named by the whole tail is there.
// Otherwise the whole tail names the INI file, as always.
struct LeadingWord {
  bool given = false;
  std::vector<std::string> rest;  // the arguments that name the INI file
};
LeadingWord ReadLeadingWord(const std::vector<std::string>& arguments, FileSystem& fs,
                            std::initializer_list<std::string_view> words);

}  // namespace velmox

#endif  // VELMOX_DRIVER_COMMAND_TAIL_H_
