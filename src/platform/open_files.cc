#include "platform/open_files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fd.h"

namespace velmox {

namespace {

// A directory stream with one owner.
class Directory {
 public:
  explicit Directory(DIR* dir) : dir_(dir) {}
  ~Directory() {
    if (dir_ != nullptr) ::closedir(dir_);
  }
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;

  bool valid() const { return dir_ != nullptr; }
  int fd() const { return ::dirfd(dir_); }
  // The next entry's name, "." and ".." left out; nullptr at the end or when
  // the process behind the directory has gone.
  const char* Next() {
    while (dirent* entry = ::readdir(dir_)) {
      const char* name = entry->d_name;
      if (name[0] != '.') return name;
    }
    return nullptr;
  }

 private:
  DIR* dir_;
};

// The directory `path` below `at`, or an invalid one when it cannot be read.
Directory OpenDirectoryAt(int at, const char* path) {
  int fd;
  do {
    fd = ::openat(at, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Directory(nullptr);
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) ::close(fd);
  return Directory(dir);
}

// Writes "<a><b><c>" into `path`; false when it does not fit.
bool Join(char* path, std::size_t size, const char* a, const char* b, const char* c = "") {
  int n = std::snprintf(path, size, "%s%s%s", a, b, c);
  return n >= 0 && static_cast<std::size_t>(n) < size;
}

bool IsProcessId(const char* name) {
  if (*name == '\0') return false;
  for (; *name != '\0'; ++name) {
    if (*name < '0' || *name > '9') return false;
  }
  return true;
}

// Reads at most `size` - 1 bytes of the small file `path` below `at` and ends
// them with a NUL; gives the number read, or -1 when the file cannot be read.
ssize_t ReadSmallFile(int at, const char* path, char* buffer, std::size_t size) {
  int raw;
  do {
    raw = ::openat(at, path, O_RDONLY | O_CLOEXEC);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) return -1;
  Fd fd(raw);
  std::size_t used = 0;
  while (used + 1 < size) {
    ssize_t n = ::read(fd.get(), buffer + used, size - 1 - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  buffer[used] = '\0';
  return static_cast<ssize_t>(used);
}

// Whether descriptor `fd_name` of process `pid_name` was opened for writing,
// by the octal "flags:" line of its fdinfo file; false when that cannot be
// read (the descriptor was closed or the process ended meanwhile).
bool OpenForWriting(int proc, const char* pid_name, const char* fd_name) {
  char path[64];
  if (!Join(path, sizeof path, pid_name, "/fdinfo/", fd_name)) return false;
  // "pos:", "flags:" and "mnt_id:" come first; lock lines may follow.
  char text[512];
  if (ReadSmallFile(proc, path, text, sizeof text) < 0) return false;
  const char* line = text;
  while (std::strncmp(line, "flags:", 6) != 0) {
    line = std::strchr(line, '\n');
    if (line == nullptr) return false;
    ++line;
  }
  char* end = nullptr;
  unsigned long flags = std::strtoul(line + 6, &end, 8);
  if (end == line + 6) return false;
  unsigned long access = flags & O_ACCMODE;
  return access == O_WRONLY || access == O_RDWR;
}

}  // namespace

std::optional<OpenWriter> FindOpenWriter(FileId id) {
  Directory processes = OpenDirectoryAt(AT_FDCWD, "/proc");
  if (!processes.valid()) return std::nullopt;
  const int proc = processes.fd();
  char self[16];
  std::snprintf(self, sizeof self, "%d", static_cast<int>(::getpid()));
  char path[64];
  while (const char* pid_name = processes.Next()) {
    // "self" and "thread-self" are no numbers; this process's own number is
    // passed over by name.
    if (!IsProcessId(pid_name) || std::strcmp(pid_name, self) == 0 || !Join(path, sizeof path, pid_name, "/fd")) {
      continue;
    }
    Directory descriptors = OpenDirectoryAt(proc, path);
    if (!descriptors.valid()) continue;  // another account's, or gone
    bool writing = false;
    while (const char* fd_name = descriptors.Next()) {
      // Follows the descriptor's link to the open file itself, whatever its
      // name is now, even when it has been deleted.
      struct stat st;
      if (::fstatat(descriptors.fd(), fd_name, &st, 0) != 0) continue;
      if (static_cast<std::uint64_t>(st.st_ino) != id.inode || static_cast<std::uint64_t>(st.st_dev) != id.device) {
        continue;
      }
      if (OpenForWriting(proc, pid_name, fd_name)) {
        writing = true;
        break;
      }
    }
    if (!writing) continue;
    char comm[64];
    if (!Join(path, sizeof path, pid_name, "/comm")) continue;
    ssize_t n = ReadSmallFile(proc, path, comm, sizeof comm);
    if (n < 0) continue;  // it ended just now, and its descriptors with it
    if (n > 0 && comm[n - 1] == '\n') --n;
    return OpenWriter{std::atoi(pid_name), std::string(comm, static_cast<std::size_t>(n))};
  }
  return std::nullopt;
}

}  // namespace velmox
