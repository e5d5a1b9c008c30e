#include "driver/command_tail.h"

#include <algorithm>

#include "platform/walk.h"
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

bool NamesAFile(FileSystem& fs, const std::string& path) {
  return Walk(fs, path, LastLink::kKeep).named_info.has_value();
}

namespace {

bool OneOf(std::string_view word, std::initializer_list<std::string_view> words) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

}  // namespace

std::optional<std::string_view> WholeTailIs(const std::vector<std::string>& arguments, FileSystem& fs,
                                            std::initializer_list<std::string_view> words) {
  const std::string tail = ReadCommandTail(arguments).path;
  for (std::string_view word : words) {
    if (tail == word) return NamesAFile(fs, tail) ? std::nullopt : std::optional(word);
  }
  return std::nullopt;
}

LeadingWord ReadLeadingWord(const std::vector<std::string>& arguments, FileSystem& fs,
                            std::initializer_list<std::string_view> words) {
  const std::string tail = ReadCommandTail(arguments).path;
  const std::size_t space = tail.find(' ');
  const std::string first = tail.substr(0, space);
  if (!OneOf(first, words) || NamesAFile(fs, tail)) return LeadingWord{false, arguments};
  if (space == std::string::npos) return LeadingWord{true, {}};
  return LeadingWord{true, {tail.substr(space + 1)}};
}

}  // namespace velmox
