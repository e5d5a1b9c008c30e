#include "platform/file_system.h"

// The disk through POSIX calls, with what Linux adds (leases, inotify,
// statx, /proc).

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <linux/magic.h>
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

#include <dirent.h>
#include <grp.h>
#include <pwd.h>

#include "platform/fd.h"
#include "platform/linux_file_systems.h"
#include "platform/posix/open_files.h"
#include "text/shown.h"
#include "text/text.h"

namespace velmox {

namespace {

std::uint32_t TypeOf(const Fd& fd) {
  struct statfs fs;
  if (::fstatfs(fd.get(), &fs) != 0) return 0;
  // The magic numbers are 32 bits; f_type is an int on a 32-bit machine.
  return static_cast<std::uint32_t>(fs.f_type);
}

static_assert(S_IFMT == kFormatMask && S_IFIFO == kFormatFifo && S_IFCHR == kFormatCharacterDevice &&
                  S_IFBLK == kFormatBlockDevice && S_IFSOCK == kFormatSocket,
              "FileInfo::format keeps the system's own type bits");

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
  info.format = static_cast<std::uint32_t>(st.st_mode & S_IFMT);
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

// The kernel tells a lease break by a signal, SIGIO unless set otherwise,
// which would end the process: the break is asked for instead.
void IgnoreLeaseBreakSignal() { ::signal(SIGIO, SIG_IGN); }

// The mount a descriptor's file is on: statx's mount ID, or the mnt_id line
// of /proc/self/fdinfo where the kernel has no statx for it; nothing where
// neither tells.
std::optional<std::uint64_t> MountOf(int fd) {
#ifdef STATX_MNT_ID
  struct statx sx;
  // An emulator (qemu-user) may pass the mask on without the ID itself.
  if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_MNT_ID, &sx) == 0 && (sx.stx_mask & STATX_MNT_ID) &&
      sx.stx_mnt_id != 0) {
    return sx.stx_mnt_id;
  }
#endif
  std::ifstream info("/proc/self/fdinfo/" + std::to_string(fd));
  for (std::string line; std::getline(info, line);) {
    if (line.rfind("mnt_id:", 0) == 0) return std::strtoull(line.c_str() + 7, nullptr, 10);
  }
  return std::nullopt;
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
    IgnoreLeaseBreakSignal();
    if (::fcntl(fd_.get(), F_SETLEASE, F_RDLCK) == 0) return LeaseState::kHeld;
    return errno == EAGAIN ? LeaseState::kWriterOpen : LeaseState::kUnavailable;
  }
  bool LeaseBroken() override { return ::fcntl(fd_.get(), F_GETLEASE) != F_RDLCK; }
  void ReleaseLease() override { ::fcntl(fd_.get(), F_SETLEASE, F_UNLCK); }

  std::uint64_t NextData(std::uint64_t offset) override { return SeekTo(offset, SEEK_DATA); }
  std::uint64_t NextHole(std::uint64_t offset) override { return SeekTo(offset, SEEK_HOLE); }

  bool OnPseudoFileSystem() override {
    switch (TypeOf(fd_)) {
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
  std::uint32_t FileSystemType() override { return TypeOf(fd_); }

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
  std::uint64_t NextData(std::uint64_t offset) override { return SeekTo(offset, SEEK_DATA); }
  std::uint64_t NextHole(std::uint64_t offset) override { return SeekTo(offset, SEEK_HOLE); }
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
  LeaseState TakeWriteLease() override {
    IgnoreLeaseBreakSignal();
    if (::fcntl(fd_.get(), F_SETLEASE, F_WRLCK) == 0) return LeaseState::kHeld;
    return errno == EAGAIN ? LeaseState::kWriterOpen : LeaseState::kUnavailable;
  }
  void ReleaseLease() override { ::fcntl(fd_.get(), F_SETLEASE, F_UNLCK); }
  void Sync() override {
    if (::fsync(fd_.get()) != 0) throw FileError("flush to disk", path_, errno);
  }
  void Close() override {
    if (int error = fd_.Close()) throw FileError("close", path_, error);
  }
  const std::string& path() const override { return path_; }

 private:
  // lseek's answer for SEEK_DATA or SEEK_HOLE (writes append wherever the
  // offset stands); the length when no data follows, `offset` itself where
  // the file system cannot tell.
  std::uint64_t SeekTo(std::uint64_t offset, int whence) {
    off_t at = ::lseek(fd_.get(), static_cast<off_t>(offset), whence);
    if (at >= 0) return static_cast<std::uint64_t>(at);
    std::uint64_t size = InfoOf(fd_, path_).size;
    return whence == SEEK_DATA && errno != ENXIO ? offset : std::max(offset, size);
  }

  Fd fd_;
  std::string path_;
};

class PosixLock : public FileLock {
 public:
  explicit PosixLock(Fd fd) : fd_(std::move(fd)) {}

 private:
  Fd fd_;  // closing it drops the lock
};

std::string NameOr(const char* name, std::uint32_t number) {
  return name != nullptr ? std::string(name) : std::to_string(number);
}

// A place's directory descriptor, or the reason there is none.
int DescriptorOf(const Place& place, const char* operation) {
  if (!place.directory.held()) throw FileError(operation, place.path, place.directory.error());
  return place.directory.handle();
}

// A held directory itself, opened for what a descriptor for a path cannot do
// (a lock, a flush).
Fd OpenHeld(const HeldDirectory& directory, int flags, const char* operation) {
  if (!directory.held()) throw FileError(operation, directory.path(), directory.error());
  for (;;) {
    int fd = ::openat(directory.handle(), ".", flags | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) return Fd(fd);
    if (errno != EINTR) throw FileError(operation, directory.path(), errno);
  }
}

class PosixFileSystem : public FileSystem {
 public:
  HeldDirectory Root() override {
    Fd fd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) return HeldDirectory::Missing("/", errno);
    return Held(std::move(fd), "/");
  }

  HeldDirectory OpenDirectory(const Place& place) override {
    std::string path = PathIn(place.directory.path(), place.name);
    if (!place.directory.held()) return HeldDirectory::Missing(path, place.directory.error());
    Fd fd(::openat(place.directory.handle(), place.name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) return HeldDirectory::Missing(path, errno);
    return Held(std::move(fd), path);
  }

  std::optional<FileInfo> Stat(const Place& place) override { return StatAt(place, 0); }

  std::optional<FileInfo> LinkStat(const Place& place) override { return StatAt(place, AT_SYMLINK_NOFOLLOW); }

  std::string ReadLink(const Place& place) override {
    std::vector<char> target(PATH_MAX + 1);
    ssize_t n = ::readlinkat(DescriptorOf(place, "follow the link"), place.name.c_str(), target.data(), PATH_MAX);
    if (n < 0) throw FileError("follow the link", place.path, errno);
    return std::string(target.data(), static_cast<std::size_t>(n));
  }

  std::unique_ptr<ReadableFile> OpenForReading(const Place& place) override {
    // Never through a link: a place names the file a walk found, and a link
    // put in its place since leads to another (another account's link to
    // root's file, say).
    Fd fd = OpenPastALease(place);
    struct stat st;
    if (::fstat(fd.get(), &st) == 0 && S_ISDIR(st.st_mode)) throw FileError("open", place.path, EISDIR);
    // Opened without waiting for a writer should it be a FIFO; reads block.
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    return std::make_unique<PosixReadableFile>(std::move(fd), place.path);
  }

  std::unique_ptr<WritableFile> CreateNew(const Place& place, std::uint32_t mode) override {
    // Open for reading too, so that a copy can be made from the descriptor
    // and never from the name; appending, so that what another program adds
    // once the file has taken its place is never overwritten.
    Fd fd = OpenAt(place, O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW, "create", static_cast<mode_t>(mode));
    return std::make_unique<PosixWritableFile>(std::move(fd), place.path);
  }

  std::unique_ptr<WritableFile> OpenForAppend(const Place& place) override {
    return std::make_unique<PosixWritableFile>(OpenAt(place, O_WRONLY | O_APPEND | O_NOFOLLOW, "open for writing"),
                                               place.path);
  }

  std::unique_ptr<WritableFile> OpenDevice(const Place& place) override {
    // A FIFO without a reader fails at once (ENXIO) instead of waiting.
    Fd fd = OpenAt(place, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW, "open for writing");
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    return std::make_unique<PosixWritableFile>(std::move(fd), place.path);
  }

  void Remove(const Place& place) override {
    if (::unlinkat(DescriptorOf(place, "delete"), place.name.c_str(), 0) != 0) {
      throw FileError("delete", place.path, errno);
    }
  }

  void Rename(const Place& from, const Place& to) override {
    std::string operation = "rename " + from.path + " to";
    int source = DescriptorOf(from, operation.c_str()), target = DescriptorOf(to, operation.c_str());
    if (::renameat(source, from.name.c_str(), target, to.name.c_str()) != 0) throw FileError(operation, to.path, errno);
  }

  void SyncDirectory(const HeldDirectory& directory) override {
    Fd fd = OpenHeld(directory, O_RDONLY, "open directory");
    // Some file systems cannot flush a directory; the data itself is flushed.
    if (::fsync(fd.get()) != 0 && errno != EINVAL && errno != ENOTSUP)
      throw FileError("flush to disk", directory.path(), errno);
  }

  HeldDirectory CurrentDirectory() override {
    if (!current_) {
      // Held first, then named: the walker confirms the name through "..".
      Fd fd(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
      char cwd[PATH_MAX];
      if (!fd.valid() || ::getcwd(cwd, sizeof cwd) == nullptr) {
        current_ = HeldDirectory::Missing(".", errno);
      } else {
        current_ = Held(std::move(fd), cwd);
      }
    }
    return *current_;
  }

  std::unique_ptr<FileLock> TryLock(const HeldDirectory& directory) override {
    Fd fd = OpenHeld(directory, O_RDONLY, "lock");
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) return nullptr;
      if (errno != EINTR) throw FileError("lock", directory.path(), errno);
    }
    return std::make_unique<PosixLock>(std::move(fd));
  }

  bool IsLocked(const HeldDirectory& directory) override {
    if (!directory.held()) return false;
    Fd fd(::openat(directory.handle(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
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

  bool MayWriteIn(const HeldDirectory& directory) override {
    return directory.held() && ::faccessat(directory.handle(), ".", W_OK | X_OK, 0) == 0;
  }

  std::uint32_t GroupForFileOf(std::uint32_t account, std::uint32_t group) override {
    struct passwd user, *found_user = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(account, &user, buffer.data(), buffer.size(), &found_user) != 0 || !found_user) return group;
    if (found_user->pw_gid == group) return group;
    const std::string name = found_user->pw_name;
    const std::uint32_t own = found_user->pw_gid;
    struct group entry, *found = nullptr;
    std::vector<char> group_buffer(65536);
    if (::getgrgid_r(group, &entry, group_buffer.data(), group_buffer.size(), &found) != 0 || !found) return own;
    for (char** member = found->gr_mem; member && *member; ++member) {
      if (name == *member) return group;
    }
    return own;
  }

  std::optional<std::string> OtherCaseName(const Place& place) override {
    const std::string_view name = place.name;
    if (!place.directory.held()) return std::nullopt;
    int directory = ::openat(place.directory.handle(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) return std::nullopt;
    DIR* listing = ::fdopendir(directory);
    if (listing == nullptr) {
      ::close(directory);
      return std::nullopt;
    }
    std::optional<std::string> found;
    while (const struct dirent* entry = ::readdir(listing)) {
      std::string_view other = entry->d_name;
      if (other != name && EqualsCaseBlind(other, name)) {
        found = std::string(other);
        break;
      }
    }
    ::closedir(listing);
    return found;
  }

  std::optional<std::chrono::seconds> LeaseBreakTime() override {
    std::ifstream setting("/proc/sys/fs/lease-break-time");
    long seconds = 0;
    if (!(setting >> seconds)) return std::nullopt;
    return std::chrono::seconds(seconds);
  }

  bool IsMountPoint(const Place& place) override {
    if (!place.directory.held()) return false;
    Fd fd(::openat(place.directory.handle(), place.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) return false;
    std::optional<std::uint64_t> file = MountOf(fd.get()), directory = MountOf(place.directory.handle());
    return file && directory && *file != *directory;
  }

  std::optional<bool> OnOneMount(const HeldDirectory& a, const HeldDirectory& b) override {
    if (!a.held() || !b.held()) return std::nullopt;
    std::optional<std::uint64_t> first = MountOf(a.handle()), second = MountOf(b.handle());
    if (!first || !second) return FileSystem::OnOneMount(a, b);
    return *first == *second;
  }

  std::optional<FileInfo> ModesFixed(const Place& file) override {
    Fd fd;
    try {
      fd = OpenAt(file, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW, "open");
    } catch (const FileError&) {
      return std::nullopt;  // the run tells what it meets there
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || LinuxFileSystemKeepsModes(TypeOf(fd)))
      return std::nullopt;
    // Elsewhere the file is given the mode it has, which changes nothing
    // where modes are kept.  Where none are, every file shows the same mode
    // and owner, those of the mount, and a new one shows them too.
    if (::fchmod(fd.get(), st.st_mode & 07777) == 0) return std::nullopt;
    int error = errno;
    bool may = ::geteuid() == 0 || ::geteuid() == st.st_uid;
    if (!RefusedForWantOfModes(error) || (error == EPERM && !may)) return std::nullopt;
    return InfoFrom(st);
  }

  bool MayGiveOwnerOf(const FileInfo& file) override {
    if (::geteuid() == 0) return true;
    if (file.owner != ::geteuid()) return false;
    if (file.group == ::getegid()) return true;
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
    int n = ::getgroups(static_cast<int>(groups.size()), groups.data());
    return std::find(groups.begin(), groups.begin() + std::max(n, 0), file.group) != groups.begin() + std::max(n, 0);
  }

 private:
  static HeldDirectory Held(Fd fd, std::string path) {
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return HeldDirectory::Missing(std::move(path), errno);
    return HeldDirectory(std::make_shared<const Fd>(std::move(fd)), InfoFrom(st), std::move(path));
  }

  std::optional<HeldDirectory> current_;  // the current directory, once held

  static std::optional<FileInfo> StatAt(const Place& place, int flags) {
    if (!place.directory.held()) return std::nullopt;
    struct stat st;
    if (::fstatat(place.directory.handle(), place.name.c_str(), &st, flags) != 0) return std::nullopt;
    return InfoFrom(st);
  }

  // Opens the place for reading without waiting for a FIFO's writer.  A
  // lease another program holds on a regular file (a run that condenses the
  // log) refuses such an open at once: the open then waits for it, as any
  // other program's does, through the very file the name led to.
  static Fd OpenPastALease(const Place& place) {
    constexpr int kFlags = O_RDONLY | O_NOCTTY | O_NOFOLLOW;
    try {
      return OpenAt(place, kFlags | O_NONBLOCK, "open");
    } catch (const FileError& e) {
      if (e.error() != EAGAIN && e.error() != EWOULDBLOCK) throw;
    }
    Fd path = OpenAt(place, O_PATH | O_NOFOLLOW, "open");
    struct stat st;
    if (::fstat(path.get(), &st) != 0) throw FileError("open", place.path, errno);
    if (!S_ISREG(st.st_mode)) throw FileError("open", place.path, EAGAIN);
    const std::string self = "/proc/self/fd/" + std::to_string(path.get());
    for (;;) {
      int fd = ::open(self.c_str(), (kFlags & ~O_NOFOLLOW) | O_CLOEXEC);
      if (fd >= 0) return Fd(fd);
      if (errno == EINTR) continue;
      if (errno != ENOENT) throw FileError("open", place.path, errno);
      break;
    }
    // No /proc: the name is opened again, once the lease is gone, as long as
    // it is the regular file it was.
    for (int tries = 0;; ++tries) {
      try {
        Fd fd = OpenAt(place, kFlags | O_NONBLOCK, "open");
        struct stat now;
        if (::fstat(fd.get(), &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
          throw FileError("open", place.path, "it was replaced while Velmox waited to open it");
        }
        return fd;
      } catch (const FileError& e) {
        if ((e.error() != EAGAIN && e.error() != EWOULDBLOCK) || tries >= 6000) throw;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  static Fd OpenAt(const Place& place, int flags, const char* operation, mode_t mode = 0666) {
    int directory = DescriptorOf(place, operation);
    for (;;) {
      int fd = ::openat(directory, place.name.c_str(), flags | O_CLOEXEC, mode);
      if (fd >= 0) return Fd(fd);
      if (errno != EINTR) throw FileError(operation, place.path, errno);
    }
  }
};

}  // namespace

std::unique_ptr<FileSystem> MakeRealFileSystem() { return std::make_unique<PosixFileSystem>(); }

std::optional<std::string> WhyLeasesMissWriters(std::uint32_t type) { return WhyLinuxLeasesMissWriters(type); }

std::string OwnerOnlyWriteFix(const std::string& path, bool) { return "chmod go-w " + ForShell(path); }

bool RefusedForWantOfModes(int error) { return error == ENOSYS || error == EOPNOTSUPP || error == EPERM; }

}  // namespace velmox
