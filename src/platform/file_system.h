// The disk operations Velmox needs, behind an interface so that tests can run
// the program on a virtual disk or make any one operation fail.
#ifndef VELMOX_PLATFORM_FILE_SYSTEM_H_
#define VELMOX_PLATFORM_FILE_SYSTEM_H_

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/fd.h"

namespace velmox {

// A failed file operation: what was attempted, on which path, and why (the
// system's reason for an errno value, or a reason of the program's own).
// what() reads "cannot create VELMOX.TMP: Permission denied".
class FileError : public std::runtime_error {
 public:
  FileError(std::string operation, std::string path, int error);
  FileError(std::string operation, std::string path, std::string reason);
  const std::string& operation() const { return operation_; }
  const std::string& path() const { return path_; }
  // The errno value; 0 for a reason of the program's own.
  int error() const { return error_; }
  // The same failure told with what had already happened before it, and what
  // it means now: "<before>cannot ...: reason<after>".
  FileError Told(const std::string& before, const std::string& after) const;

 private:
  FileError(std::string message, std::string operation, std::string path, int error);
  std::string operation_;
  std::string path_;
  int error_;
};

// A write that failed after its first `written()` bytes had reached the file.
class PartialWriteError : public FileError {
 public:
  PartialWriteError(const FileError& error, std::size_t written) : FileError(error), written_(written) {}
  std::size_t written() const { return written_; }

 private:
  std::size_t written_;
};

enum class FileType { kRegular, kDirectory, kLink, kOther };

struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileId&) const = default;
};

struct FileInfo {
  FileType type = FileType::kOther;
  std::uint64_t size = 0;
  FileId id;
  std::uint32_t mode = 0;  // permission bits
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  std::uint64_t links = 1;   // hard links
  std::uint32_t format = 0;  // the type bits (S_IFMT, kFormat...), to tell a FIFO from a device
};

// The type bits of FileInfo::format, as POSIX systems number them.
inline constexpr std::uint32_t kFormatMask = 0170000;
inline constexpr std::uint32_t kFormatFifo = 0010000;
inline constexpr std::uint32_t kFormatCharacterDevice = 0020000;
inline constexpr std::uint32_t kFormatBlockDevice = 0060000;
inline constexpr std::uint32_t kFormatSocket = 0140000;

// A file's extended attributes (its ACL among them): name and value.
using ExtendedAttributes = std::vector<std::pair<std::string, std::string>>;

// What a lease on an open file tells (Linux: fcntl F_SETLEASE).  The kernel
// grants a read lease only while no process anywhere holds the file open for
// writing (one still waiting in its open included), and breaks it when one
// opens the file for writing; a write lease only while no other descriptor
// of the file is open, and it breaks it when anyone opens the file.  The
// opener waits until the lease is let go, or the kernel's lease-break-time
// has passed.
enum class LeaseState {
  kHeld,         // granted
  kWriterOpen,   // refused: a process holds the file open (for writing, for a read lease)
  kUnavailable,  // this process may not take one here (not the file's owner, a file system without them)
};

class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  // Reads up to `size` bytes at the current position; returns 0 at the end.
  virtual std::size_t Read(char* buffer, std::size_t size) = 0;
  virtual void Seek(std::uint64_t offset) = 0;
  // The file's length now (it may grow while it is read).
  virtual std::uint64_t Length() = 0;
  // Which file it is, whatever name it has now.
  virtual FileId Id() = 0;
  // What the open file is now: its type, length, owner, mode and identity.
  virtual FileInfo Info() = 0;
  virtual ExtendedAttributes Attributes() = 0;
  virtual const std::string& path() const = 0;

  // Where the first byte the file system keeps as data lies at or after
  // `offset`, and where the first hole after it starts (a stretch of NULs it
  // keeps without disk space); the file's length when there is none.  A
  // file system without holes has data everywhere.
  virtual std::uint64_t NextData(std::uint64_t offset) { return offset; }
  virtual std::uint64_t NextHole(std::uint64_t offset) { return std::max(offset, Length()); }

  // A read lease on the open file, held until ReleaseLease() or the file is
  // closed.
  virtual LeaseState TakeReadLease() { return LeaseState::kUnavailable; }
  // Whether a program has opened the file for writing (or cut it) since the
  // lease was taken; it waits until the lease is let go.
  virtual bool LeaseBroken() { return false; }
  virtual void ReleaseLease() {}
  // Whether the file lies on a file system of the kernel's own (/proc,
  // /sys, ...), whose files report a length of 0 whatever they hold.
  virtual bool OnPseudoFileSystem() { return false; }
  // The type of the file system the file lies on (Linux: statfs f_type);
  // 0 where it cannot be told.
  virtual std::uint32_t FileSystemType() = 0;
  // Waits until the open file is written to or closed after writing, or at
  // most `timeout`; gives whether a program closed it after writing since
  // the first call (false where that cannot be seen).
  virtual bool AwaitWrite(std::chrono::milliseconds timeout);
};

class WritableFile {
 public:
  virtual ~WritableFile() = default;
  // Writes go to the file's end, wherever another program has put it.  A
  // failure after some of the bytes were written is a PartialWriteError.
  virtual void Write(std::string_view bytes) = 0;
  // Reads what the file holds at `offset`; gives 0 at its end.
  virtual std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size) = 0;
  // Cuts the file to its first `length` bytes; writing goes on from there.
  virtual void Truncate(std::uint64_t length) = 0;
  // Adds `length` NULs at the file's end, as a hole where the file system
  // keeps holes.
  virtual void AppendHole(std::uint64_t length);
  // As ReadableFile::NextData and NextHole.
  virtual std::uint64_t NextData(std::uint64_t offset) { return offset; }
  virtual std::uint64_t NextHole(std::uint64_t offset) { return std::max(offset, Info().size); }
  // The permission bits, owner and group of the open file.
  virtual void SetMode(std::uint32_t mode) = 0;
  virtual void SetOwner(std::uint32_t owner, std::uint32_t group) = 0;
  virtual FileInfo Info() = 0;
  // The open file's extended attributes become exactly `attributes`: any
  // other it has (one it took from its directory's default ACL, say) is
  // removed.
  virtual void SetAttributes(const ExtendedAttributes& attributes) = 0;
  // A write lease on the open file, held until ReleaseLease() or the file
  // is closed: every other open of the file waits meanwhile.
  virtual LeaseState TakeWriteLease() { return LeaseState::kUnavailable; }
  virtual void ReleaseLease() {}
  // Flushes everything written so far to the disk itself.
  virtual void Sync() = 0;
  // Closing reports a failure; dropping the object closes it silently.
  virtual void Close() = 0;
  virtual const std::string& path() const = 0;
};

// An exclusive lock that no other process can hold at the same time; the
// kernel drops it when the process ends.  Released when dropped.
class FileLock {
 public:
  virtual ~FileLock() = default;
};

// A process that holds a file open for writing.
struct OpenWriter {
  int pid = 0;
  std::string program;  // its name, as the system shows it
};

// What a look at the open files of every process found.
struct WriterSearch {
  std::optional<OpenWriter> writer;  // the first process found writing the file
  std::string cannot_tell;           // why the look could not be made; empty when it could
};

// A directory found once and held open: a name in it means a name in this
// very directory, whatever is renamed or linked in its place later.  A value:
// copies share the one descriptor, which closes when the last copy goes.  A
// directory that could not be reached holds nothing and keeps the system's
// reason, which every operation on a name in it then gives.
class HeldDirectory {
 public:
  // Nothing held: nothing was looked for.
  HeldDirectory() = default;
  HeldDirectory(std::shared_ptr<const Fd> fd, FileInfo info, std::string path)
      : fd_(std::move(fd)), info_(info), path_(std::move(path)), error_(0) {}
  // Nothing held at `path`: the walk met `error` there.
  static HeldDirectory Missing(std::string path, int error) {
    HeldDirectory none;
    none.path_ = std::move(path);
    none.error_ = error;
    return none;
  }

  bool held() const { return error_ == 0; }
  // The descriptor (a handle on Windows) on the real disk; kNoHandle for a
  // directory held in memory.
  NativeHandle handle() const { return fd_ ? fd_->get() : kNoHandle; }
  // What the directory was when it was reached: its identity, owner and mode.
  const FileInfo& info() const { return info_; }
  // The system's reason it is not held; 0 when it is.
  int error() const { return error_; }
  // The absolute path it was reached by, every link followed.
  const std::string& path() const { return path_; }

 private:
  std::shared_ptr<const Fd> fd_;
  FileInfo info_;
  std::string path_;
  int error_ = ENOENT;
};

// A name in a held directory: the one way to name a file to the FileSystem.
struct Place {
  HeldDirectory directory;
  std::string name;  // one name, no separator; "." is the directory itself
  std::string path;  // the whole path, as messages show it
};

// The name `suffix` added to `place`'s, in the same held directory.
Place Beside(const Place& place, std::string_view suffix);

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Where every walk starts: the root directory, held.
  virtual HeldDirectory Root() = 0;
  // The directory `place` names, held from now on; never through a link
  // (the walker follows links itself).  Not a directory, or not there: it
  // holds nothing and keeps the reason.
  virtual HeldDirectory OpenDirectory(const Place& place) = 0;

  // Follows a last symbolic link; nothing when the place names no reachable file.
  virtual std::optional<FileInfo> Stat(const Place& place) = 0;
  // The name itself: a symbolic link is kLink.
  virtual std::optional<FileInfo> LinkStat(const Place& place) = 0;
  // What the symbolic link at `place` holds.
  virtual std::string ReadLink(const Place& place) = 0;
  // For reading only, without a lock: other programs may go on writing it.
  // Never waits for a FIFO's writer, and never opens through a link (a place
  // names a file a walk found).
  virtual std::unique_ptr<ReadableFile> OpenForReading(const Place& place) = 0;
  // Creates a file that does not exist yet, never through a link, with at
  // most the permission bits `mode`; fails when the name exists.
  virtual std::unique_ptr<WritableFile> CreateNew(const Place& place, std::uint32_t mode) = 0;
  // Writes go to the end of an existing file (not through a link).
  virtual std::unique_ptr<WritableFile> OpenForAppend(const Place& place) = 0;
  // A device or FIFO, for writing straight into it.
  virtual std::unique_ptr<WritableFile> OpenDevice(const Place& place) = 0;
  virtual void Remove(const Place& place) = 0;
  // Atomically replaces `to` when it exists.
  virtual void Rename(const Place& from, const Place& to) = 0;
  // Makes the directory's entries (a rename, a new file) durable.
  virtual void SyncDirectory(const HeldDirectory& directory) = 0;
  // The current directory, held from the first call on (its path for
  // messages); it holds nothing, and keeps the reason, when it has been
  // deleted.
  virtual HeldDirectory CurrentDirectory() = 0;
  // Takes an exclusive lock on the directory itself, or gives nothing when
  // another process holds it.  Every account that can read the directory
  // meets the same lock, and no file is made for it.
  virtual std::unique_ptr<FileLock> TryLock(const HeldDirectory& directory) = 0;

  // The account this process runs as, and the names of accounts and groups
  // as messages show them.
  virtual std::uint32_t RunningAccount() = 0;
  virtual std::string AccountName(std::uint32_t account) = 0;
  virtual std::string GroupName(std::uint32_t group) = 0;
  // A process other than this one that holds the file `id` open for
  // writing, among those whose open files this process may see; or why that
  // cannot be told.
  virtual WriterSearch FindOpenWriter(const FileId& id) = 0;

  // For a look that changes nothing: whether another process holds the lock
  // on `directory`; whether this process may create files in `directory`;
  // whether a file it creates could be given the owner and group of `file`.
  virtual bool IsLocked(const HeldDirectory& directory) = 0;
  virtual bool MayWriteIn(const HeldDirectory& directory) = 0;
  virtual bool MayGiveOwnerOf(const FileInfo& file) = 0;
  // The group a file made for `account` in a directory of group `group`
  // gets: that group when the account is a member of it, else the
  // account's own group.
  virtual std::uint32_t GroupForFileOf(std::uint32_t account, std::uint32_t group) = 0;
  // A name in the held directory of `place` that differs from its name only
  // in letter case (a-z, A-Z), as a DOS sysop may write it; nothing when
  // there is none or the directory cannot be read.
  virtual std::optional<std::string> OtherCaseName(const Place& place) = 0;

  // The time that waits are measured by (never the time of day).
  virtual std::chrono::steady_clock::time_point Now() { return std::chrono::steady_clock::now(); }
  // How long the kernel lets a lease holder keep an opener waiting before it
  // takes the lease back; nothing where that cannot be read.
  virtual std::optional<std::chrono::seconds> LeaseBreakTime() { return std::nullopt; }
  // Whether the two directories are on one mount, so that a rename between
  // them can succeed (a bind mount of one disk is another mount); nothing
  // where that cannot be told.
  virtual std::optional<bool> OnOneMount(const HeldDirectory& a, const HeldDirectory& b) {
    return a.info().id.device == b.info().id.device;
  }
  // Whether something is mounted at `place` (a file bind-mounted there, as
  // a container is given one file of its host): no rename can replace it.
  virtual bool IsMountPoint(const Place&) { return false; }
  // On a file system that has no modes or owners of its own (it refuses to
  // set them), what a file new beside the regular file `file` shows: its
  // permission bits, owner and group.  Nothing where they can be set.
  virtual std::optional<FileInfo> ModesFixed(const Place& file) = 0;
};

// Whether an account may say what a run does: the running one, or root.
inline bool IsTrustedAccount(std::uint32_t account, std::uint32_t running) {
  return account == running || account == 0;
}

// Why the leases of the file system of type `type` (statfs f_type) may miss a
// writer: "<file system> file system: writers through other names or other
// machines are not seen".  Nothing for a local file system whose leases see
// every open of a file, whatever name it was opened by: ext2/3/4, XFS,
// Btrfs, F2FS, tmpfs, overlayfs, ZFS, and the kernel's FAT, exFAT and NTFS.
// FUSE, NFS, CIFS, 9p and any other are not known to.
std::optional<std::string> WhyLeasesMissWriters(std::uint32_t type);

// The command that lets only the owner (and, on Windows, Administrators and
// SYSTEM) write the file or directory `path`, as the sysop types it:
// "chmod go-w 'path'"; on Windows the icacls line.
std::string OwnerOnlyWriteFix(const std::string& path, bool directory);

// Whether a failure to set a file's mode or owner says that its file system
// has none (ENOSYS, EOPNOTSUPP; EPERM for a process that may set them).
bool RefusedForWantOfModes(int error);

// The real disk, through the system's calls (platform/posix, platform/win32).
std::unique_ptr<FileSystem> MakeRealFileSystem();

// What a file is, in words: "a directory", "a FIFO", "a character device", ...
const char* KindOf(const FileInfo& file);

// "dir/name" -> "dir"; "name" -> "."; "/name" -> "/" (on Windows also
// "C:\BBS" -> "C:\", and "C:\" -> "", the top of every walk).
std::string DirectoryOf(std::string_view path);
// The absolute path of `name` in the absolute `directory` ("." and ".." as
// the system takes them; `directory` has no links).
std::string PathIn(const std::string& directory, std::string_view name);
// The name after the last separator (on Windows "C:\" -> "C:").
std::string_view BaseNameOf(std::string_view path);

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

}  // namespace velmox

#endif  // VELMOX_PLATFORM_FILE_SYSTEM_H_
