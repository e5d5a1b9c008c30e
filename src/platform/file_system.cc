#include "platform/file_system.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "platform/paths.h"

// What every system shares of the disk's operations; the system's own calls
// are in platform/posix and platform/win32.

namespace velmox {

namespace {

std::string DescribeFailure(const std::string& operation, const std::string& path, const std::string& reason) {
  return "cannot " + operation + " " + path + ": " + reason;
}

}  // namespace

FileError::FileError(std::string operation, std::string path, int error)
    : FileError(DescribeFailure(operation, path, std::strerror(error)), operation, path, error) {}

FileError::FileError(std::string operation, std::string path, std::string reason)
    : FileError(DescribeFailure(operation, path, reason), operation, path, 0) {}

FileError::FileError(std::string message, std::string operation, std::string path, int error)
    : std::runtime_error(std::move(message)), operation_(std::move(operation)), path_(std::move(path)), error_(error) {}

FileError FileError::Told(const std::string& before, const std::string& after) const {
  return FileError(before + what() + after, operation_, path_, error_);
}

void WritableFile::AppendHole(std::uint64_t length) {
  const std::string zeros(std::min<std::uint64_t>(length, 64 * 1024), '\0');
  for (; length > 0; length -= std::min<std::uint64_t>(length, zeros.size())) {
    Write(std::string_view(zeros.data(), static_cast<std::size_t>(std::min<std::uint64_t>(length, zeros.size()))));
  }
}

bool ReadableFile::AwaitWrite(std::chrono::milliseconds timeout) {
  std::this_thread::sleep_for(std::min(timeout, std::chrono::milliseconds(10)));
  return false;
}

namespace {

std::size_t LastSeparator(std::string_view path) {
  for (std::size_t at = path.size(); at > 0; --at) {
    if (IsSeparator(path[at - 1])) return at - 1;
  }
  return std::string_view::npos;
}

}  // namespace

std::string DirectoryOf(std::string_view path) {
  // A drive's root ("C:") stands in the top of every walk.
  const std::size_t drive = DriveRootLength(path);
  if (drive != 0 && path.size() <= drive) return std::string(kTopPath);
  std::size_t slash = LastSeparator(path);
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return std::string(path.substr(0, 1));
  if (slash < drive) return std::string(path.substr(0, drive));
  return std::string(path.substr(0, slash));
}

const char* KindOf(const FileInfo& file) {
  if (file.type == FileType::kRegular) return "a regular file";
  if (file.type == FileType::kDirectory) return "a directory";
  if (file.type == FileType::kLink) return "a symbolic link";
  switch (file.format & kFormatMask) {
    case kFormatFifo: return "a FIFO";
    case kFormatCharacterDevice: return "a character device";
    case kFormatBlockDevice: return "a block device";
    case kFormatSocket: return "a socket";
    default: return "a file of another kind";
  }
}

std::string PathIn(const std::string& directory, std::string_view name) {
  if (name == ".") return directory;
  if (name == "..") return DirectoryOf(directory);
  // In the top of every walk, a name is a drive's: its root is "C:\".
  if (directory == kTopPath && kTopPath.empty()) return std::string(name) + kPathSeparator;
  if (!directory.empty() && IsSeparator(directory.back())) return directory + std::string(name);
  return directory + SeparatorBelow(directory) + std::string(name);
}

Place Beside(const Place& place, std::string_view suffix) {
  return Place{place.directory, place.name + std::string(suffix), place.path + std::string(suffix)};
}

std::string_view BaseNameOf(std::string_view path) {
  const std::size_t drive = DriveRootLength(path);
  if (drive != 0 && path.size() <= drive) return path.substr(0, 2);
  std::size_t slash = LastSeparator(path);
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace velmox
