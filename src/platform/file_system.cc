#include "platform/file_system.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fd.h"

namespace velmox {

namespace {

std::string DescribeFailure(const std::string& operation, const std::string& path, int error) {
  return "cannot " + operation + " " + path + ": " + std::strerror(error);
}

FileInfo InfoFrom(const struct stat& st) {
  FileInfo info;
  info.type = S_ISREG(st.st_mode)   ? FileType::kRegular
              : S_ISDIR(st.st_mode) ? FileType::kDirectory
                                    : FileType::kOther;
  info.size = static_cast<std::uint64_t>(st.st_size);
  info.device = static_cast<std::uint64_t>(st.st_dev);
  info.inode = static_cast<std::uint64_t>(st.st_ino);
  info.mode = static_cast<std::uint32_t>(st.st_mode & 07777);
  return info;
}

Fd OpenFile(const std::string& path, int flags, const char* operation) {
  for (;;) {
    int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    if (fd >= 0) return Fd(fd);
    if (errno != EINTR) throw FileError(operation, path, errno);
  }
}

class PosixReadableFile : public ReadableFile {
 public:
  PosixReadableFile(Fd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}

  std::size_t Read(char* buffer, std::size_t size) override {
    for (;;) {
      ssize_t n = ::read(fd_.get(), buffer, size);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) throw FileError("read", path_, errno);
    }
  }
  void Seek(std::uint64_t offset) override {
    if (::lseek(fd_.get(), static_cast<off_t>(offset), SEEK_SET) < 0) throw FileError("read", path_, errno);
  }
  std::uint64_t Length() override {
    struct stat st;
    if (::fstat(fd_.get(), &st) != 0) throw FileError("get the length of", path_, errno);
    return static_cast<std::uint64_t>(st.st_size);
  }
  const std::string& path() const override { return path_; }

 private:
  Fd fd_;
  std::string path_;
};

class PosixWritableFile : public WritableFile {
 public:
  PosixWritableFile(Fd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}

  void Write(std::string_view bytes) override {
    if (int error = WriteAll(fd_.get(), bytes)) throw FileError("write", path_, error);
  }
  void Truncate(std::uint64_t length) override {
    if (::ftruncate(fd_.get(), static_cast<off_t>(length)) != 0 ||
        ::lseek(fd_.get(), static_cast<off_t>(length), SEEK_SET) < 0) {
      throw FileError("write", path_, errno);
    }
  }
  void SetMode(std::uint32_t mode) override {
    if (::fchmod(fd_.get(), static_cast<mode_t>(mode)) != 0) throw FileError("set the permissions of", path_, errno);
  }
  void Sync() override {
    if (::fsync(fd_.get()) != 0) throw FileError("flush to disk", path_, errno);
  }
  void Close() override {
    if (int error = fd_.Close()) throw FileError("close", path_, error);
  }
  const std::string& path() const override { return path_; }

 private:
  Fd fd_;
  std::string path_;
};

// The directory part through realpath where it exists, the rest as written.
std::string Resolve(const std::string& absolute) {
  if (absolute == "/") return absolute;
  std::string dir = DirectoryOf(absolute);
  std::string base(BaseNameOf(absolute));
  char resolved[PATH_MAX];
  std::string head = ::realpath(dir.c_str(), resolved) != nullptr ? std::string(resolved) : Resolve(dir);
  if (head.empty() || head.back() != '/') head += '/';
  return head + base;
}

class PosixFileSystem : public FileSystem {
 public:
  std::optional<FileInfo> Stat(const std::string& path) override {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return InfoFrom(st);
  }

  std::unique_ptr<ReadableFile> OpenForReading(const std::string& path) override {
    Fd fd = OpenFile(path, O_RDONLY, "open");
    struct stat st;
    if (::fstat(fd.get(), &st) == 0 && S_ISDIR(st.st_mode)) throw FileError("open", path, EISDIR);
    return std::make_unique<PosixReadableFile>(std::move(fd), path);
  }

  std::unique_ptr<WritableFile> Create(const std::string& path) override {
    return std::make_unique<PosixWritableFile>(OpenFile(path, O_WRONLY | O_CREAT | O_TRUNC, "create"), path);
  }
  std::unique_ptr<WritableFile> OpenForAppend(const std::string& path) override {
    return std::make_unique<PosixWritableFile>(OpenFile(path, O_WRONLY | O_APPEND, "open for writing"), path);
  }

  void CreateIfMissing(const std::string& path) override { OpenFile(path, O_WRONLY | O_CREAT, "create"); }

  void Remove(const std::string& path) override {
    if (::unlink(path.c_str()) != 0) throw FileError("delete", path, errno);
  }

  void Rename(const std::string& from, const std::string& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) throw FileError("rename " + from + " to", to, errno);
  }

  void SyncDirectory(const std::string& directory) override {
    Fd fd = OpenFile(directory, O_RDONLY | O_DIRECTORY, "open directory");
    // Some file systems cannot flush a directory; the data itself is flushed.
    if (::fsync(fd.get()) != 0 && errno != EINVAL && errno != ENOTSUP) throw FileError("flush to disk", directory, errno);
  }

  std::string ResolvePath(const std::string& path) override {
    std::string absolute = path;
    if (absolute.empty() || absolute[0] != '/') {
      char cwd[PATH_MAX];
      if (::getcwd(cwd, sizeof cwd) == nullptr) return path;
      absolute = std::string(cwd) + "/" + path;
    }
    return Resolve(absolute);
  }
};

}  // namespace

FileError::FileError(std::string operation, std::string path, int error)
    : std::runtime_error(DescribeFailure(operation, path, error)),
      operation_(std::move(operation)),
      path_(std::move(path)),
      error_(error) {}

std::unique_ptr<FileSystem> MakeRealFileSystem() { return std::make_unique<PosixFileSystem>(); }

std::string DirectoryOf(std::string_view path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string_view BaseNameOf(std::string_view path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace velmox
