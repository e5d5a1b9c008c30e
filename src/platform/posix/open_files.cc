#include "platform/posix/open_files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/kcmp.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>

#include "platform/fd.h"

namespace velmox {

namespace {

// Errors that mean a process ended while it was looked at, or belongs to an
// account whose descriptors this process may not see: passed over.
bool PassedOver(int error) { return error == ENOENT || error == ESRCH || error == EACCES || error == EPERM; }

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
  // The next entry's name, "." and ".." left out; nullptr at the end, with
  // `error` set when reading failed.
  const char* Next(int& error) {
    for (;;) {
      errno = 0;
      dirent* entry = ::readdir(dir_);
      if (entry == nullptr) {
        error = errno;
        return nullptr;
      }
      if (entry->d_name[0] != '.') return entry->d_name;
    }
  }

 private:
  DIR* dir_;
};

// The directory `path` below `at`; invalid, with errno set, when it cannot be read.
Directory OpenDirectoryAt(int at, const char* path) {
  int fd;
  do {
    fd = ::openat(at, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Directory(nullptr);
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    int error = errno;
    ::close(fd);
    errno = error;
  }
  return Directory(dir);
}

bool IsNumber(const char* name) {
  if (*name == '\0') return false;
  for (; *name != '\0'; ++name) {
    if (*name < '0' || *name > '9') return false;
  }
  return true;
}

// Reads at most `size` - 1 bytes of the small file `path` below `at` and ends
// them with a NUL; gives the number read, or -1 with errno set.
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

std::string Because(const char* what, int error) { return std::string(what) + ": " + std::strerror(error); }

// Whether /proc is mounted with hidepid, showing each account only its own
// processes.
bool ProcHidesOtherAccounts() {
  char mounts[16384];
  if (ReadSmallFile(AT_FDCWD, "/proc/self/mountinfo", mounts, sizeof mounts) < 0) return false;
  for (const char* line = mounts; line != nullptr && *line != '\0';) {
    const char* end = std::strchr(line, '\n');
    std::string_view text(line, end != nullptr ? static_cast<std::size_t>(end - line) : std::strlen(line));
    if (text.find(" /proc ") != std::string_view::npos && text.find(" - proc ") != std::string_view::npos) {
      std::size_t hide = text.find("hidepid=");
      return hide != std::string_view::npos && text.compare(hide, 9, "hidepid=0") != 0 &&
             text.compare(hide, 11, "hidepid=off") != 0;
    }
    line = end != nullptr ? end + 1 : nullptr;
  }
  return false;
}

// Why /proc does not show every process this one may see; empty when it does.
std::string WhyProcHidesProcesses() {
  struct statfs fs;
  if (::statfs("/proc", &fs) != 0) return Because("/proc cannot be read", errno);
  if (fs.f_type != PROC_SUPER_MAGIC) return "/proc is not mounted";
  // The pid namespace /proc shows is this process's own (its status lists
  // one number) and not the machine's: processes outside it are not seen.
  char status[4096];
  if (ReadSmallFile(AT_FDCWD, "/proc/self/status", status, sizeof status) < 0) {
    return Because("/proc/self/status cannot be read", errno);
  }
  const char* line = std::strstr(status, "\nNSpid:");
  if (line == nullptr) return "";  // a kernel without pid namespaces
  int numbers = 0;
  for (const char* c = line + 7; *c != '\0' && *c != '\n'; ++c) {
    numbers += (*c >= '0' && *c <= '9') && (c[-1] < '0' || c[-1] > '9');
  }
  if (numbers != 1) return "";  // /proc is an outer namespace's: it shows more, not less
  // The machine's own namespace shows the kernel's thread starter, process
  // 2 with no parent; a namespace of its own has none.
  char stat[256];
  if (ReadSmallFile(AT_FDCWD, "/proc/2/stat", stat, sizeof stat) >= 0) {
    const char* paren = std::strrchr(stat, ')');
    // ") S 0 ...": after the name, the state and the parent's number.
    if (paren != nullptr && paren[1] == ' ' && paren[2] != '\0' && std::strncmp(paren + 3, " 0 ", 3) == 0) return "";
  } else if (errno != ENOENT) {
    return Because("/proc/2 cannot be read", errno);
  } else if (ProcHidesOtherAccounts()) {
    return "";  // another account's processes are hidden; this one's are seen
  }
  return "this run is in a pid namespace of its own, which hides the processes outside it";
}

// Whether two tasks share one descriptor table; false when that cannot be told.
bool SameDescriptorTable(long a, long b) { return ::syscall(SYS_kcmp, a, b, KCMP_FILES, 0, 0) == 0; }

// One look at the processes: stops at the first writer, or at the first look
// that cannot be made.
class Look {
 public:
  Look(FileId id, int proc) : id_(id), proc_(proc) {}

  WriterSearch result;

  // Looks at every task of process `pid`; false when the look is over.
  bool Process(const char* pid) {
    std::string path = std::string(pid) + "/task";
    Directory tasks = OpenDirectoryAt(proc_, path.c_str());
    if (!tasks.valid()) return PassedOver(errno) || CannotTell(Because("cannot read /proc/<pid>/task", errno));
    long first = -1;
    int error = 0;
    while (const char* tid = tasks.Next(error)) {
      if (!IsNumber(tid)) continue;
      long task = std::atol(tid);
      // Threads that share the first one's descriptors are looked at once.
      if (first >= 0 && SameDescriptorTable(first, task)) continue;
      int looked = Task(std::string(pid) + "/task/" + tid, pid);
      if (looked < 0) return false;
      if (looked > 0 && first < 0) first = task;
    }
    return error == 0 || PassedOver(error) || CannotTell(Because("cannot read /proc/<pid>/task", error));
  }

 private:
  // Gives -1 when the look is over, 0 when the task was passed over, 1 when looked at.
  int Task(const std::string& task, const char* pid) {
    Directory descriptors = OpenDirectoryAt(proc_, (task + "/fd").c_str());
    if (!descriptors.valid()) {
      if (PassedOver(errno)) return 0;
      CannotTell(Because("cannot read /proc/<pid>/task/<tid>/fd", errno));
      return -1;
    }
    int error = 0;
    while (const char* fd_name = descriptors.Next(error)) {
      struct stat st;
      if (::fstatat(descriptors.fd(), fd_name, &st, 0) != 0) {
        if (PassedOver(errno)) continue;
        CannotTell(Because("cannot look at a descriptor in /proc", errno));
        return -1;
      }
      if (static_cast<std::uint64_t>(st.st_ino) != id_.inode || static_cast<std::uint64_t>(st.st_dev) != id_.device) {
        continue;
      }
      int writing = OpenForWriting(task, fd_name);
      if (writing < 0) return -1;
      if (writing > 0) {
        result.writer = OpenWriter{std::atoi(pid), Name(task)};
        return -1;
      }
    }
    if (error != 0 && !PassedOver(error)) {
      CannotTell(Because("cannot read /proc/<pid>/task/<tid>/fd", error));
      return -1;
    }
    return 1;
  }

  // Whether descriptor `fd_name` of `task` was opened for writing, by the
  // octal "flags:" line of its fdinfo file: 1 or 0; -1 when the look is over.
  int OpenForWriting(const std::string& task, const char* fd_name) {
    // "pos:", "flags:" and "mnt_id:" come first; lock lines may follow.
    char text[512];
    if (ReadSmallFile(proc_, (task + "/fdinfo/" + fd_name).c_str(), text, sizeof text) < 0) {
      if (PassedOver(errno)) return 0;
      CannotTell(Because("cannot read a descriptor's fdinfo in /proc", errno));
      return -1;
    }
    const char* line = text;
    while (std::strncmp(line, "flags:", 6) != 0) {
      line = std::strchr(line, '\n');
      if (line == nullptr) return 0;
      ++line;
    }
    char* end = nullptr;
    unsigned long flags = std::strtoul(line + 6, &end, 8);
    if (end == line + 6) return 0;
    unsigned long access = flags & O_ACCMODE;
    return access == O_WRONLY || access == O_RDWR;
  }

  // The task's name; the process's when the task has ended meanwhile.
  std::string Name(const std::string& task) {
    char comm[64];
    ssize_t n = ReadSmallFile(proc_, (task + "/comm").c_str(), comm, sizeof comm);
    if (n < 0) return "";
    if (n > 0 && comm[n - 1] == '\n') --n;
    return std::string(comm, static_cast<std::size_t>(n));
  }

  bool CannotTell(std::string why) {
    result.cannot_tell = std::move(why);
    return false;
  }

  const FileId id_;
  const int proc_;
};

}  // namespace

WriterSearch FindOpenWriter(FileId id) {
  WriterSearch none;
  if (std::string why = WhyProcHidesProcesses(); !why.empty()) {
    none.cannot_tell = why;
    return none;
  }
  Directory processes = OpenDirectoryAt(AT_FDCWD, "/proc");
  if (!processes.valid()) {
    none.cannot_tell = Because("/proc cannot be read", errno);
    return none;
  }
  Look look(id, processes.fd());
  char self[16];
  std::snprintf(self, sizeof self, "%d", static_cast<int>(::getpid()));
  int error = 0;
  while (const char* pid = processes.Next(error)) {
    // "self" and "thread-self" are no numbers; this process is passed over.
    if (!IsNumber(pid) || std::strcmp(pid, self) == 0) continue;
    if (!look.Process(pid)) return look.result;
  }
  if (error != 0) look.result.cannot_tell = Because("/proc cannot be read", error);
  return look.result;
}

}  // namespace velmox
