#include "driver/checks.h"

#include "driver/velmox.h"
#include "platform/atomic_file.h"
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

bool ThreeDifferentFiles(FileSystem& fs, const std::string& log_file, const std::string& output_file) {
  return !SameFile(fs, log_file, output_file) && !SameFile(fs, log_file, TmpFile) &&
         !SameFile(fs, output_file, TmpFile);
}

std::vector<RunLock> RunLocks(FileSystem& fs, const std::string& log_file, const std::string& log_real,
                              const std::string& output_file, const std::string& output_real) {
  // The working directory by its condensed log; the log and the bulletin by
  // where they really lie, so that two names for one file share the lock.
  return {RunLock{TmpFile, fs.ResolvePath(TmpFile)}, RunLock{log_file, fs.ResolvePath(log_real)},
          RunLock{output_file, fs.ResolvePath(output_real)}};
}

}  // namespace velmox
