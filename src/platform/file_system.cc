#include "platform/file_system.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

class PosixReadableFile : public ReadableFile {
 public:
  PosixReadableFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixReadableFile() override { ::close(fd_); }

  std::size_t Read(char* buffer, std::size_t size) override {
    for (;;) {
      ssize_t n = ::read(fd_, buffer, size);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) throw FileError("read", path_, errno);
    }
  }
  void Seek(std::uint64_t offset) override {
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) throw FileError("read", path_, errno);
  }
  std::uint64_t Length() override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) throw FileError("get the length of", path_, errno);
    return static_cast<std::uint64_t>(st.st_size);
  }
  const std::string& path() const override { return path_; }

 private:
  int fd_;
  std::string path_;
};

class PosixWritableFile : public WritableFile {
 public:
  PosixWritableFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixWritableFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  void Write(std::string_view bytes) override {
    while (!bytes.empty()) {
      ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        throw FileError("write", path_, errno);
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  void Sync() override {
    if (::fsync(fd_) != 0) throw FileError("flush to disk", path_, errno);
  }
  void Close() override {
    int fd = fd_;
    fd_ = -1;
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) throw FileError("close", path_, errno);
  }
  const std::string& path() const override { return path_; }

 private:
  int fd_;
  std::string path_;
};

class PosixFileSystem : public FileSystem {
 public:
  std::optional<FileInfo> Stat(const std::string& path) override {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return InfoFrom(st);
  }

  std::unique_ptr<ReadableFile> OpenForReading(const std::string& path) override {
    int fd = OpenFile(path, O_RDONLY, "open");
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(fd);
      throw FileError("open", path, EISDIR);
    }
    return std::make_unique<PosixReadableFile>(fd, path);
  }

  std::unique_ptr<WritableFile> Create(const std::string& path) override {
    return Writable(path, O_WRONLY | O_CREAT | O_TRUNC, "create");
  }
  std::unique_ptr<WritableFile> OpenForAppend(const std::string& path) override {
    return Writable(path, O_WRONLY | O_APPEND, "open for writing");
  }

  void CreateIfMissing(const std::string& path) override {
    int fd = OpenFile(path, O_WRONLY | O_CREAT, "create");
    ::close(fd);
  }

  void SetMode(const std::string& path, std::uint32_t mode) override {
    if (::chmod(path.c_str(), static_cast<mode_t>(mode)) != 0) throw FileError("set the permissions of", path, errno);
  }

  void Remove(const std::string& path) override {
    if (::unlink(path.c_str()) != 0) throw FileError("delete", path, errno);
  }

  void Rename(const std::string& from, const std::string& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) throw FileError("rename " + from + " to", to, errno);
  }

  void SyncDirectory(const std::string& directory) override {
    int fd = OpenFile(directory, O_RDONLY | O_DIRECTORY, "open directory");
    int result = ::fsync(fd);
    int error = errno;
    ::close(fd);
    // Some file systems cannot flush a directory; the data itself is flushed.
    if (result != 0 && error != EINVAL && error != ENOTSUP) throw FileError("flush to disk", directory, error);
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

 private:
  static int OpenFile(const std::string& path, int flags, const char* operation) {
    for (;;) {
      int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
      if (fd >= 0) return fd;
      if (errno != EINTR) throw FileError(operation, path, errno);
    }
  }

  static std::unique_ptr<WritableFile> Writable(const std::string& path, int flags, const char* operation) {
    return std::make_unique<PosixWritableFile>(OpenFile(path, flags, operation), path);
  }

  // The directory part through realpath where it exists, the rest as written.
  static std::string Resolve(const std::string& absolute) {
    if (absolute == "/") return absolute;
    std::string dir = DirectoryOf(absolute);
    std::string base(BaseNameOf(absolute));
    char resolved[PATH_MAX];
    std::string head = ::realpath(dir.c_str(), resolved) != nullptr ? std::string(resolved) : Resolve(dir);
    if (head.empty() || head.back() != '/') head += '/';
    return head + base;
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
