#include "platform/file_system.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <linux/magic.h>
#include <map>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <grp.h>
#include <pwd.h>

#include "platform/fd.h"
#include "platform/open_files.h"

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

FileInfo InfoOf(const Fd& fd, const std::string& path) {
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) throw FileError("get the length of", path, errno);
  return InfoFrom(st);
}

// The extended attributes of an open file; none on a file system without them.
ExtendedAttributes AttributesOf(const Fd& fd, const std::string& path) {
  auto fail = [&](int error) { return FileError("read the extended attributes of", path, error); };
  ExtendedAttributes attributes;
  ssize_t size = ::flistxattr(fd.get(), nullptr, 0);
  if (size < 0) {
    if (errno == ENOTSUP) return attributes;
    throw fail(errno);
  }
  std::vector<char> names(static_cast<std::size_t>(size));
  size = ::flistxattr(fd.get(), names.data(), names.size());
  if (size < 0) throw fail(errno);
  std::vector<char> value;
  for (const char* name = names.data(); name < names.data() + size; name += std::strlen(name) + 1) {
    ssize_t length = ::fgetxattr(fd.get(), name, nullptr, 0);
    if (length < 0) throw fail(errno);
    value.resize(static_cast<std::size_t>(length));
    length = ::fgetxattr(fd.get(), name, value.data(), value.size());
    if (length < 0) throw fail(errno);
    attributes.emplace_back(name, std::string(value.data(), static_cast<std::size_t>(length)));
  }
  return attributes;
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
  ExtendedAttributes Attributes() override { return AttributesOf(fd_, path_); }
  const std::string& path() const override { return path_; }

  LeaseState TakeReadLease() override {
    // The kernel tells a lease break by a signal, SIGIO unless set
    // otherwise, which would end the process: the break is asked for
    // instead (LeaseBroken).
    ::signal(SIGIO, SIG_IGN);
    if (::fcntl(fd_.get(), F_SETLEASE, F_RDLCK) == 0) return LeaseState::kHeld;
    return errno == EAGAIN ? LeaseState::kWriterOpen : LeaseState::kUnavailable;
  }
  bool LeaseBroken() override { return ::fcntl(fd_.get(), F_GETLEASE) != F_RDLCK; }
  void ReleaseLease() override { ::fcntl(fd_.get(), F_SETLEASE, F_UNLCK); }

  std::uint64_t NextData(std::uint64_t offset) override { return SeekTo(offset, SEEK_DATA); }
  std::uint64_t NextHole(std::uint64_t offset) override { return SeekTo(offset, SEEK_HOLE); }

  bool OnPseudoFileSystem() override {
    struct statfs fs;
    if (::fstatfs(fd_.get(), &fs) != 0) return false;
    switch (fs.f_type) {
      case PROC_SUPER_MAGIC:
      case SYSFS_MAGIC:
      case DEBUGFS_MAGIC:
      case TRACEFS_MAGIC:
      case SECURITYFS_MAGIC:
      case CGROUP_SUPER_MAGIC:
      case CGROUP2_SUPER_MAGIC:
      case BPF_FS_MAGIC:
      case EFIVARFS_MAGIC: return true;
      default: return false;
    }
  }

  bool AwaitWrite(std::chrono::milliseconds timeout) override {
    if (!watch_.valid()) {
      // Watched through the descriptor: the file may have no name any more.
      Fd watch(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
      std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
      if (watch.valid() && ::inotify_add_watch(watch.get(), self.c_str(), IN_MODIFY | IN_CLOSE_WRITE) >= 0) {
        watch_ = std::move(watch);
      }
    }
    if (!watch_.valid()) return ReadableFile::AwaitWrite(timeout);
    pollfd wait{watch_.get(), POLLIN, 0};
    bool closed = false;
    if (::poll(&wait, 1, static_cast<int>(timeout.count())) > 0) {
      alignas(inotify_event) char events[4096];
      for (ssize_t n; (n = ::read(watch_.get(), events, sizeof events)) > 0;) {
        for (ssize_t at = 0; at < n;) {
          const auto* event = reinterpret_cast<const inotify_event*>(events + at);
          closed = closed || (event->mask & IN_CLOSE_WRITE) != 0;
          at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
      }
    }
    return closed;
  }

 private:
  Fd fd_;
  std::string path_;
  Fd watch_;  // an inotify watch on the file, once AwaitWrite needs one

  // lseek's answer for SEEK_DATA or SEEK_HOLE; the length when no data
  // follows, `offset` itself where the file system cannot tell.
  std::uint64_t SeekTo(std::uint64_t offset, int whence) {
    off_t at = ::lseek(fd_.get(), static_cast<off_t>(offset), whence);
    if (at >= 0) return static_cast<std::uint64_t>(at);
    if (errno == ENXIO) return std::max(offset, Length());
    return whence == SEEK_DATA ? offset : std::max(offset, Length());
  }
};

class PosixWritableFile : public WritableFile {
 public:
  PosixWritableFile(Fd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}

  void Write(std::string_view bytes) override {
    std::size_t written = 0;
    if (int error = WriteAll(fd_.get(), bytes, &written)) {
      throw PartialWriteError(FileError("write", path_, error), written);
    }
  }
  std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size) override {
    for (;;) {
      ssize_t n = ::pread(fd_.get(), buffer, size, static_cast<off_t>(offset));
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) throw FileError("read", path_, errno);
    }
  }
  void Truncate(std::uint64_t length) override {
    if (::ftruncate(fd_.get(), static_cast<off_t>(length)) != 0 ||
        ::lseek(fd_.get(), static_cast<off_t>(length), SEEK_SET) < 0) {
      throw FileError("write", path_, errno);
    }
  }
  void AppendHole(std::uint64_t length) override {
    struct stat st;
    if (::fstat(fd_.get(), &st) != 0 || ::ftruncate(fd_.get(), st.st_size + static_cast<off_t>(length)) != 0) {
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
  void SetAttributes(const ExtendedAttributes& attributes) override {
    // Those the old file lacks go first: an ACL inherited from the
    // directory would give others what they could not have before.
    for (const auto& had : AttributesOf(fd_, path_)) {
      const std::string& name = had.first;
      bool kept = std::any_of(attributes.begin(), attributes.end(), [&](const auto& a) { return a.first == name; });
      if (!kept && ::fremovexattr(fd_.get(), name.c_str()) != 0 && errno != ENODATA) {
        throw FileError("remove the extended attribute " + name + " of", path_, errno);
      }
    }
    for (const auto& [name, value] : attributes) {
      if (::fsetxattr(fd_.get(), name.c_str(), value.data(), value.size(), 0) != 0) {
        throw FileError("set the extended attributes of", path_, errno);
      }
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

std::string CurrentDirectoryOrFail() {
  char cwd[PATH_MAX];
  if (::getcwd(cwd, sizeof cwd) == nullptr) throw FileError("use", "the current directory", errno);
  return cwd;
}

// The directory part through realpath where it exists, the rest as written.
std::string Resolve(const std::string& absolute) {
  if (absolute.empty() || absolute[0] != '/' || absolute == "/") return absolute;
  std::string dir = DirectoryOf(absolute);
  std::string base(BaseNameOf(absolute));
  char resolved[PATH_MAX];
  std::string head = ::realpath(dir.c_str(), resolved) != nullptr ? std::string(resolved) : Resolve(dir);
  if (head.empty() || head.back() != '/') head += '/';
  return head + base;
}

std::string Absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  return CurrentDirectoryOrFail() + "/" + path;
}

std::string NameOr(const char* name, std::uint32_t number) {
  return name != nullptr ? std::string(name) : std::to_string(number);
}

class PosixFileSystem : public FileSystem {
 public:
  std::optional<FileInfo> Stat(const std::string& path) override { return StatAt(Where(path), 0); }

  std::optional<FileInfo> LinkStat(const std::string& path) override {
    return StatAt(Where(path), AT_SYMLINK_NOFOLLOW);
  }

  std::string ReadLink(const std::string& path) override {
    At at = Where(path);
    std::vector<char> target(PATH_MAX + 1);
    ssize_t n = ::readlinkat(at.directory, at.name.c_str(), target.data(), PATH_MAX);
    if (n < 0) throw FileError("follow the link", path, errno);
    return std::string(target.data(), static_cast<std::size_t>(n));
  }

  std::unique_ptr<ReadableFile> OpenForReading(const std::string& path) override {
    Fd fd = OpenAt(Where(path), path, O_RDONLY | O_NONBLOCK | O_NOCTTY, "open");
    struct stat st;
    if (::fstat(fd.get(), &st) == 0 && S_ISDIR(st.st_mode)) throw FileError("open", path, EISDIR);
    // Opened without waiting for a writer should it be a FIFO; reads block.
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    return std::make_unique<PosixReadableFile>(std::move(fd), path);
  }

  std::unique_ptr<WritableFile> CreateNew(const std::string& path, std::uint32_t mode) override {
    // Open for reading too, so that a copy can be made from the descriptor
    // and never from the name; appending, so that what another program adds
    // once the file has taken its place is never overwritten.
    Fd fd = OpenAt(Where(path), path, O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW, "create",
                   static_cast<mode_t>(mode));
    return std::make_unique<PosixWritableFile>(std::move(fd), path);
  }

  std::unique_ptr<WritableFile> OpenForAppend(const std::string& path) override {
    return std::make_unique<PosixWritableFile>(OpenAt(Where(path), path, O_WRONLY | O_APPEND | O_NOFOLLOW,
                                                      "open for writing"),
                                               path);
  }

  std::unique_ptr<WritableFile> OpenDevice(const std::string& path) override {
    // A FIFO without a reader fails at once (ENXIO) instead of waiting.
    Fd fd = OpenAt(Where(path), path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW, "open for writing");
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    return std::make_unique<PosixWritableFile>(std::move(fd), path);
  }

  void Remove(const std::string& path) override {
    At at = Where(path);
    if (::unlinkat(at.directory, at.name.c_str(), 0) != 0) throw FileError("delete", path, errno);
  }

  void Rename(const std::string& from, const std::string& to) override {
    At source = Where(from), target = Where(to);
    if (::renameat(source.directory, source.name.c_str(), target.directory, target.name.c_str()) != 0) {
      throw FileError("rename " + from + " to", to, errno);
    }
  }

  void SyncDirectory(const std::string& directory) override {
    Fd fd = OpenAt(Where(directory), directory, O_RDONLY | O_DIRECTORY, "open directory");
    // Some file systems cannot flush a directory; the data itself is flushed.
    if (::fsync(fd.get()) != 0 && errno != EINVAL && errno != ENOTSUP)
      throw FileError("flush to disk", directory, errno);
  }

  // The directory is reached one name at a time, each from the descriptor of
  // the one before, so that what is checked is what is held: a link on the
  // way that belongs to another account must lead to a directory of that
  // account.
  void HoldDirectory(const std::string& directory) override {
    if (held_.count(directory)) return;
    struct Step {
      std::string name;
      std::optional<std::uint32_t> owner;  // a link's end: the directory must be this account's
    };
    std::deque<Step> steps;
    auto add = [&](const std::string& path, std::optional<std::uint32_t> owner) {
      std::deque<Step> more;
      for (std::size_t start = 0; start <= path.size();) {
        std::size_t slash = std::min(path.find('/', start), path.size());
        std::string name = path.substr(start, slash - start);
        if (!name.empty() && name != ".") more.push_back(Step{name, std::nullopt});
        start = slash + 1;
      }
      if (owner) more.push_back(Step{"", owner});
      steps.insert(steps.begin(), more.begin(), more.end());
    };
    auto open_root = [](const char* where) { return Fd(::open(where, O_PATH | O_DIRECTORY | O_CLOEXEC)); };
    Fd current = open_root(!directory.empty() && directory[0] == '/' ? "/" : ".");
    add(directory, std::nullopt);
    for (int links = 0; current.valid() && !steps.empty();) {
      Step step = steps.front();
      steps.pop_front();
      struct stat st;
      if (step.owner) {
        if (::fstat(current.get(), &st) != 0 || st.st_uid != *step.owner) {
          throw FileError("follow the link", directory, "it belongs to another account than the file it leads to");
        }
        continue;
      }
      if (::fstatat(current.get(), step.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;  // nothing to hold
      if (S_ISLNK(st.st_mode)) {
        if (++links > 40) return;
        std::vector<char> target(PATH_MAX + 1);
        ssize_t n = ::readlinkat(current.get(), step.name.c_str(), target.data(), PATH_MAX);
        if (n <= 0) return;
        std::string to(target.data(), static_cast<std::size_t>(n));
        bool foreign = st.st_uid != ::geteuid() && st.st_uid != 0;
        add(to, foreign ? std::optional<std::uint32_t>(st.st_uid) : std::nullopt);
        if (to[0] == '/') current = open_root("/");
        continue;
      }
      if (!S_ISDIR(st.st_mode)) return;
      current = Fd(::openat(current.get(), step.name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    if (current.valid()) held_.emplace(directory, std::move(current));
  }

  std::string CurrentDirectory() override { return CurrentDirectoryOrFail(); }

  std::string ResolvePath(const std::string& path) override { return Resolve(Absolute(path)); }

  LinkTarget FollowLinks(const std::string& path) override {
    LinkTarget target{Resolve(Absolute(path)), std::nullopt};
    for (int hops = 0; hops < 40; ++hops) {
      struct stat link;
      if (::lstat(target.path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return target;
      std::string next = ReadLink(target.path);
      if (next.empty() || next[0] != '/') next = DirectoryOf(target.path) + "/" + next;
      next = Resolve(next);
      // The standard safe form: another account's link may only lead to that
      // account's own file, so that it cannot point a run at someone else's.
      if (link.st_uid != ::geteuid() && link.st_uid != 0) {
        struct stat leads_to;
        if (::stat(next.c_str(), &leads_to) != 0 || leads_to.st_uid != link.st_uid) {
          throw FileError("follow the link", path, "it belongs to another account than the file it leads to");
        }
        target.foreign_owner = link.st_uid;
      }
      target.path = next;
    }
    throw FileError("follow the link", path, ELOOP);
  }

  std::unique_ptr<FileLock> TryLock(const std::string& directory) override {
    Fd fd = OpenAt(Where(directory), directory, O_RDONLY | O_DIRECTORY, "lock");
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) return nullptr;
      if (errno != EINTR) throw FileError("lock", directory, errno);
    }
    return std::make_unique<PosixLock>(std::move(fd));
  }

  bool IsLocked(const std::string& directory) override {
    At at = Where(directory);
    Fd fd(::openat(at.directory, at.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) return false;
    if (::flock(fd.get(), LOCK_SH | LOCK_NB) != 0) return errno == EWOULDBLOCK;
    ::flock(fd.get(), LOCK_UN);
    return false;
  }

  std::uint32_t RunningAccount() override { return ::geteuid(); }

  std::string AccountName(std::uint32_t account) override {
    struct passwd entry, *found = nullptr;
    std::vector<char> buffer(16384);
    ::getpwuid_r(account, &entry, buffer.data(), buffer.size(), &found);
    return NameOr(found ? found->pw_name : nullptr, account);
  }

  std::string GroupName(std::uint32_t group) override {
    struct group entry, *found = nullptr;
    std::vector<char> buffer(16384);
    ::getgrgid_r(group, &entry, buffer.data(), buffer.size(), &found);
    return NameOr(found ? found->gr_name : nullptr, group);
  }

  WriterSearch FindOpenWriter(const FileId& id) override { return velmox::FindOpenWriter(id); }

  bool MayWriteIn(const std::string& directory) override { return ::access(directory.c_str(), W_OK | X_OK) == 0; }

  bool MayGiveOwnerOf(const FileInfo& file) override {
    if (::geteuid() == 0) return true;
    if (file.owner != ::geteuid()) return false;
    if (file.group == ::getegid()) return true;
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
    int n = ::getgroups(static_cast<int>(groups.size()), groups.data());
    return std::find(groups.begin(), groups.begin() + std::max(n, 0), file.group) != groups.begin() + std::max(n, 0);
  }

 private:
  // A path as a directory and a name in it: a held directory by its
  // descriptor, anything else as the path says.
  struct At {
    int directory;
    std::string name;
  };
  At Where(const std::string& path) const {
    if (auto held = held_.find(path); held != held_.end()) return At{held->second.get(), "."};
    if (auto held = held_.find(DirectoryOf(path)); held != held_.end() && path.find('/') != std::string::npos) {
      return At{held->second.get(), std::string(BaseNameOf(path))};
    }
    return At{AT_FDCWD, path};
  }

  static std::optional<FileInfo> StatAt(const At& at, int flags) {
    struct stat st;
    if (::fstatat(at.directory, at.name.c_str(), &st, flags) != 0) return std::nullopt;
    return InfoFrom(st);
  }

  static Fd OpenAt(const At& at, const std::string& path, int flags, const char* operation, mode_t mode = 0666) {
    for (;;) {
      int fd = ::openat(at.directory, at.name.c_str(), flags | O_CLOEXEC, mode);
      if (fd >= 0) return Fd(fd);
      if (errno != EINTR) throw FileError(operation, path, errno);
    }
  }

  std::map<std::string, Fd> held_;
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
