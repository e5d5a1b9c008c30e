#include "driver/checks.h"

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

bool FileIsPresent(FileSystem& fs, const std::string& path) {
  std::optional<FileInfo> info = fs.Stat(path);
  if (!info || info->type != FileType::kRegular) return false;
  if (info->size == 0) {
    fs.Remove(path);
    return false;
  }
  try {
    fs.OpenForReading(path);
  } catch (const FileError&) {
    return false;
  }
  return true;
}

}  // namespace velmox
