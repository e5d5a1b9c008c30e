#include "platform/file_system.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "platform/fd.h"
#include "platform/signals.h"

namespace velmox {

namespace {

FileInfo InfoFrom(const struct stat& st) {
  FileInfo info;
  info.type = S_ISREG(st.st_mode)   ? FileType::kRegular
              : S_ISDIR(st.st_mode) ? FileType::kDirectory
              : S_ISLNK(st.st_mode) ? FileType::kLink
                                    : FileType::kOther;
  info.size = static_cast<std::uint64_t>(st.st_size);
  info.id = FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  info.mode = static_cast<std::uint32_t>(st.st_mode & 07777);
  info.owner = st.st_uid;
  info.group = st.st_gid;
  info.links = static_cast<std::uint64_t>(st.st_nlink);
  return info;
}

Fd OpenFile(const std::string& path, int flags, const char* operation, mode_t mode = 0666) {
  for (;;) {
    int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    if (fd >= 0) return Fd(fd);
    if (errno != EINTR) throw FileError(operation, path, errno);
  }
}

FileInfo InfoOf(const Fd& fd, const std::string& path) {
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) throw FileError("get the length of", path, errno);
  return InfoFrom(st);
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
  std::uint64_t Length() override { return InfoOf(fd_, path_).size; }
  FileId Id() override { return InfoOf(fd_, path_).id; }
  FileInfo Info() override { return InfoOf(fd_, path_); }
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
  void SetOwner(std::uint32_t owner, std::uint32_t group) override {
    if (::fchown(fd_.get(), owner, group) != 0) throw FileError("set the owner of", path_, errno);
  }
  FileInfo Info() override { return InfoOf(fd_, path_); }
  void CopyExtendedAttributes(const std::string& from) override {
    auto fail = [&](int error) { return FileError("copy the extended attributes of " + from + " to", path_, error); };
    ssize_t size = ::llistxattr(from.c_str(), nullptr, 0);
    if (size < 0) {
      if (errno == ENOTSUP) return;  // a file system without them
      throw fail(errno);
    }
    std::vector<char> names(static_cast<std::size_t>(size));
    size = ::llistxattr(from.c_str(), names.data(), names.size());
    if (size < 0) throw fail(errno);
    std::vector<char> value;
    for (const char* name = names.data(); name < names.data() + size; name += std::strlen(name) + 1) {
      ssize_t length = ::lgetxattr(from.c_str(), name, nullptr, 0);
      if (length < 0) throw fail(errno);
      value.resize(static_cast<std::size_t>(length));
      length = ::lgetxattr(from.c_str(), name, value.data(), value.size());
      if (length < 0) throw fail(errno);
      if (::fsetxattr(fd_.get(), name, value.data(), static_cast<std::size_t>(length), 0) != 0) throw fail(errno);
    }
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

class PosixLock : public FileLock {
 public:
  explicit PosixLock(Fd fd) : fd_(std::move(fd)) {}

 private:
  Fd fd_;  // closing it drops the lock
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

std::string Absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return path;
  return std::string(cwd) + "/" + path;
}

// Where lock files live: a directory every account can write, shared by all
// processes of the machine.
const std::string& LockDirectory() {
  static const std::string directory = [] {
    for (const char* candidate : {"/run/lock", "/var/lock", "/tmp"}) {
      struct stat st;
      if (::stat(candidate, &st) == 0 && S_ISDIR(st.st_mode) && ::access(candidate, W_OK | X_OK) == 0) {
        return std::string(candidate);
      }
    }
    return std::string("/tmp");
  }();
  return directory;
}

// A stable name for a lock: 64-bit FNV-1a of what it locks.
std::string LockFileName(const std::string& name) {
  std::uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : name) hash = (hash ^ c) * 1099511628211ull;
  char text[17];
  for (int i = 15; i >= 0; --i, hash >>= 4) text[i] = "0123456789abcdef"[hash & 15];
  text[16] = '\0';
  return LockDirectory() + "/velmox-" + text + ".lock";
}

class PosixFileSystem : public FileSystem {
 public:
  std::optional<FileInfo> Stat(const std::string& path) override {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return InfoFrom(st);
  }

  std::optional<FileInfo> LinkStat(const std::string& path) override {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return InfoFrom(st);
  }

  std::unique_ptr<ReadableFile> OpenForReading(const std::string& path) override {
    Fd fd = OpenFile(path, O_RDONLY | O_NONBLOCK, "open");
    struct stat st;
    if (::fstat(fd.get(), &st) == 0 && S_ISDIR(st.st_mode)) throw FileError("open", path, EISDIR);
    // Opened without waiting for a writer should it be a FIFO; reads block.
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    return std::make_unique<PosixReadableFile>(std::move(fd), path);
  }

  std::unique_ptr<WritableFile> CreateNew(const std::string& path, std::uint32_t mode) override {
    Fd fd = OpenFile(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, "create", static_cast<mode_t>(mode));
    RegisterTemporary(path);
    return std::make_unique<PosixWritableFile>(std::move(fd), path);
  }

  std::unique_ptr<WritableFile> OpenForAppend(const std::string& path) override {
    return std::make_unique<PosixWritableFile>(OpenFile(path, O_WRONLY | O_APPEND | O_NOFOLLOW, "open for writing"),
                                               path);
  }

  std::unique_ptr<WritableFile> OpenDevice(const std::string& path) override {
    // A FIFO without a reader fails at once (ENXIO) instead of waiting.
    Fd fd = OpenFile(path, O_WRONLY | O_NONBLOCK | O_NOCTTY, "open for writing");
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    return std::make_unique<PosixWritableFile>(std::move(fd), path);
  }

  void CreateIfMissing(const std::string& path) override { OpenFile(path, O_WRONLY | O_CREAT, "create"); }

  void Remove(const std::string& path) override {
    if (::unlink(path.c_str()) != 0) throw FileError("delete", path, errno);
    UnregisterTemporary(path);
  }

  void Rename(const std::string& from, const std::string& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) throw FileError("rename " + from + " to", to, errno);
    UnregisterTemporary(from);
  }

  void SyncDirectory(const std::string& directory) override {
    Fd fd = OpenFile(directory, O_RDONLY | O_DIRECTORY, "open directory");
    // Some file systems cannot flush a directory; the data itself is flushed.
    if (::fsync(fd.get()) != 0 && errno != EINVAL && errno != ENOTSUP) throw FileError("flush to disk", directory, errno);
  }

  std::string ResolvePath(const std::string& path) override { return Resolve(Absolute(path)); }

  std::string RealPath(const std::string& path) override {
    std::string current = Resolve(Absolute(path));
    for (int hops = 0; hops < 40; ++hops) {
      struct stat link;
      if (::lstat(current.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return current;
      std::vector<char> target(PATH_MAX + 1);
      ssize_t n = ::readlink(current.c_str(), target.data(), PATH_MAX);
      if (n < 0) throw FileError("follow the link", path, errno);
      std::string next(target.data(), static_cast<std::size_t>(n));
      if (next.empty() || next[0] != '/') next = DirectoryOf(current) + "/" + next;
      next = Resolve(next);
      // The standard safe form: another account's link may only lead to that
      // account's own file, so that it cannot point a run at someone else's.
      if (link.st_uid != ::geteuid() && link.st_uid != 0) {
        struct stat leads_to;
        if (::stat(next.c_str(), &leads_to) != 0 || leads_to.st_uid != link.st_uid) {
          throw FileError("follow the link", path, "it belongs to another account than the file it leads to");
        }
      }
      current = next;
    }
    throw FileError("follow the link", path, ELOOP);
  }

  std::unique_ptr<FileLock> TryLock(const std::string& name) override {
    std::string file = LockFileName(name);
    for (int attempt = 0;; ++attempt) {
      int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0 && errno == ENOENT) {
        fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno == EEXIST && attempt < 3) continue;
      }
      if (fd < 0) throw FileError("lock", file, errno);
      Fd lock(fd);
      struct stat st;
      if (::fstat(fd, &st) != 0) throw FileError("lock", file, errno);
      if (!S_ISREG(st.st_mode)) throw FileError("lock", file, "it is not a regular file");
      while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return nullptr;
        if (errno != EINTR) throw FileError("lock", file, errno);
      }
      return std::make_unique<PosixLock>(std::move(lock));
    }
  }

  bool IsLocked(const std::string& name) override {
    Fd fd(::open(LockFileName(name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return false;  // no run has ever locked it
    if (::flock(fd.get(), LOCK_SH | LOCK_NB) != 0) return errno == EWOULDBLOCK;
    ::flock(fd.get(), LOCK_UN);
    return false;
  }

  bool MayWriteIn(const std::string& directory) override { return ::access(directory.c_str(), W_OK | X_OK) == 0; }

  bool MayGiveOwnerOf(const FileInfo& file) override {
    if (::geteuid() == 0) return true;
    if (file.owner != ::geteuid()) return false;
    if (file.group == ::getegid()) return true;
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
    int n = ::getgroups(static_cast<int>(groups.size()), groups.data());
    return std::find(groups.begin(), groups.begin() + std::max(n, 0), file.group) != groups.begin() + std::max(n, 0);
  }
};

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
