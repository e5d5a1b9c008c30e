// The few disk operations Velmox needs, behind an interface so that tests can
// run the program on a virtual disk or make any one operation fail.
#ifndef VELMOX_PLATFORM_FILE_SYSTEM_H_
#define VELMOX_PLATFORM_FILE_SYSTEM_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velmox {

// A failed file operation: what was attempted, on which path, and the system's
// reason (an errno value).  what() reads "cannot create VELMOX.TMP: Permission denied".
class FileError : public std::runtime_error {
 public:
  FileError(std::string operation, std::string path, int error);
  const std::string& operation() const { return operation_; }
  const std::string& path() const { return path_; }
  int error() const { return error_; }

 private:
  std::string operation_;
  std::string path_;
  int error_;
};

enum class FileType { kRegular, kDirectory, kOther };

struct FileInfo {
  FileType type = FileType::kOther;
  std::uint64_t size = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint32_t mode = 0;  // permission bits
};

class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  // Reads up to `size` bytes at the current position; returns 0 at the end.
  virtual std::size_t Read(char* buffer, std::size_t size) = 0;
  virtual void Seek(std::uint64_t offset) = 0;
  // The file's length now (it may grow while it is read).
  virtual std::uint64_t Length() = 0;
  virtual const std::string& path() const = 0;
};

class WritableFile {
 public:
  virtual ~WritableFile() = default;
  virtual void Write(std::string_view bytes) = 0;
  // Cuts the file to its first `length` bytes; writing goes on from there.
  virtual void Truncate(std::uint64_t length) = 0;
  // Sets the permission bits of the open file.
  virtual void SetMode(std::uint32_t mode) = 0;
  // Flushes everything written so far to the disk itself.
  virtual void Sync() = 0;
  // Closing reports a failure; dropping the object closes it silently.
  virtual void Close() = 0;
  virtual const std::string& path() const = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Follows symbolic links; nothing when the path names no reachable file.
  virtual std::optional<FileInfo> Stat(const std::string& path) = 0;
  // For reading only, without a lock: other programs may go on writing it.
  virtual std::unique_ptr<ReadableFile> OpenForReading(const std::string& path) = 0;
  // Creates the file or empties the one of that name.
  virtual std::unique_ptr<WritableFile> Create(const std::string& path) = 0;
  // Writes go to the end of an existing file.
  virtual std::unique_ptr<WritableFile> OpenForAppend(const std::string& path) = 0;
  // Creates an empty file when none exists; an existing file is left unchanged.
  virtual void CreateIfMissing(const std::string& path) = 0;
  virtual void Remove(const std::string& path) = 0;
  // Atomically replaces `to` when it exists.
  virtual void Rename(const std::string& from, const std::string& to) = 0;
  // Makes the directory's entries (a rename, a new file) durable.
  virtual void SyncDirectory(const std::string& directory) = 0;
  // The path with its directory resolved (symbolic links followed, missing
  // parts kept as written); used to tell whether two names are one file.
  virtual std::string ResolvePath(const std::string& path) = 0;
};

// Copies what `from` holds from its current position to its end into `to`
// (anything with a Write(std::string_view)); gives the number of bytes.
template <typename Sink>
std::uint64_t CopyToEnd(ReadableFile& from, Sink& to) {
  constexpr std::size_t kBlock = 256 * 1024;
  std::unique_ptr<char[]> buffer(new char[kBlock]);
  std::uint64_t copied = 0;
  while (std::size_t n = from.Read(buffer.get(), kBlock)) {
    to.Write(std::string_view(buffer.get(), n));
    copied += n;
  }
  return copied;
}

// The real disk, through POSIX calls.
std::unique_ptr<FileSystem> MakeRealFileSystem();

// "dir/name" -> "dir"; "name" -> "."; "/name" -> "/".
std::string DirectoryOf(std::string_view path);
// The name after the last "/".
std::string_view BaseNameOf(std::string_view path);

}  // namespace velmox

#endif  // VELMOX_PLATFORM_FILE_SYSTEM_H_
