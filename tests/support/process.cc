#include "support/process.h"
#include "support/loop_bound.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "support/scratch_directory.h"

namespace velmox::test {

namespace {
std::atomic<int> g_processes{0};

// Whether every account may search each directory above `binary`.
bool EveryAccountReaches(const std::filesystem::path& binary) {
  for (std::filesystem::path dir = binary.parent_path(); !dir.empty(); dir = dir.parent_path()) {
    struct stat info;
    if (::stat(dir.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) return false;
    if (dir == dir.root_path()) break;
  }
  return true;
}

// The copies of binaries that another account could not reach where they
// were built (a build under /root, mode 700): in one directory of /tmp,
// made by the first copy, removed when the test program that made it ends.
class ReachableCopies {
 public:
  ~ReachableCopies() {
    if (dir_.empty() || ::getpid() != maker_) return;  // a child's exit leaves them
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  std::string Of(const std::string& binary) {
    auto found = copies_.find(binary);
    if (found != copies_.end()) return found->second;
    if (dir_.empty()) {
      std::string name = (std::filesystem::temp_directory_path() / "velmox-process-binaries-XXXXXX").string();
      if (::mkdtemp(name.data()) == nullptr || ::chmod(name.c_str(), 0755) != 0) return binary;
      dir_ = name;
      maker_ = ::getpid();
    }
    const std::filesystem::path copy = dir_ / std::filesystem::path(binary).filename();
    std::error_code error;
    std::filesystem::copy_file(binary, copy, std::filesystem::copy_options::overwrite_existing, error);
    if (error || ::chmod(copy.c_str(), 0755) != 0) return binary;
    return copies_[binary] = copy.string();
  }

 private:
  std::filesystem::path dir_;
  pid_t maker_ = 0;
  std::map<std::string, std::string> copies_;
};

// The binary where a child that becomes another account can start it.
std::string ForAnyAccount(const std::string& binary) {
  if (::geteuid() != 0 || EveryAccountReaches(binary)) return binary;
  static ReachableCopies copies;
  return copies.Of(binary);
}

}  // namespace

Process::Process(const std::string& given, const std::filesystem::path& dir, const std::vector<std::string>& arguments,
                 const std::function<void()>& in_child) {
  // A child may become another account before it starts the program.
  const std::string binary = in_child ? ForAnyAccount(given) : given;
  Start(dir, [&] {
    if (in_child) in_child();
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(binary.c_str(), argv.data());
    return 127;
  });
}

Process::Process(const std::filesystem::path& dir, const std::function<int()>& program) { Start(dir, program); }

void Process::Start(const std::filesystem::path& dir, const std::function<int()>& program) {
  // Outside the directory, so that the run sees only its own files.
  std::string base = std::filesystem::temp_directory_path() /
                     ("velmox-process-" + std::to_string(::getpid()) + "-" + std::to_string(g_processes++));
  out_ = base + ".out";
  err_ = base + ".err";
  pid_ = ::fork();
  if (pid_ == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    int o = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(o, 1);
    ::dup2(e, 2);
    ::_exit(program());
  }
}

#ifdef VELMOX_TESTS_UNDER_QEMU
// qemu-user for a 64-bit guest loads the program 32 MiB up in the space it
// reserves for it.
constexpr std::size_t kQemuProgramBase = std::size_t{32} << 20;
#endif

const char* AddressSpaceCannotBeLimited() {
#if defined(VELMOX_TESTS_UNDER_QEMU) && defined(__arm__)
  return "under qemu-user for 32-bit ARM, the emulated address space always reaches the vector page at 0xffff0000, "
         "so it cannot be made smaller, and an RLIMIT_AS would limit qemu itself, not the program";
#else
  return nullptr;
#endif
}

bool CanMakeAMountNamespace() {
  pid_t child = ::fork();
  if (child == 0) {
    bool made = ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    ::_exit(made ? 0 : 1);
  }
  int status = 1;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void LimitAddressSpace(std::size_t bytes) {
  if (AddressSpaceCannotBeLimited() != nullptr) return;
#ifdef VELMOX_TESTS_UNDER_QEMU
  ::setenv("QEMU_RESERVED_VA", std::to_string(kQemuProgramBase + bytes).c_str(), 1);
#else
  struct rlimit limit {
    bytes, bytes
  };
  ::setrlimit(RLIMIT_AS, &limit);
#endif
}

Process::~Process() {
  if (pid_ > 0) Wait();
}

ProcessOutcome Process::Wait() {
  ProcessOutcome outcome;
  if (pid_ <= 0) return outcome;
  int status = 0;
  struct rusage usage {};
  ::wait4(pid_, &status, 0, &usage);
  outcome.peak_kib = usage.ru_maxrss;
  pid_ = -1;
  if (WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  outcome.out = ReadWholeFile(out_);
  outcome.err = ReadWholeFile(err_);
  std::filesystem::remove(out_);
  std::filesystem::remove(err_);
  return outcome;
}

bool WaitsOnALease(pid_t pid) {
  const std::string breaker = " " + std::to_string(pid) + " ";
  for (int looks = 0; looks < 20000; ++looks) {
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
      if (line.find("BREAKER") != std::string::npos && line.find(breaker) != std::string::npos) return true;
    }
    // Ended (left for its owner to reap)?
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid) {
      return false;
    }
    ::usleep(1000);
  }
  return false;
}

bool Running(pid_t pid) {
  std::string stat = ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
  std::size_t paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
}

bool WaitFor(const std::filesystem::path& path, pid_t pid) {
  LoopBound bound(path.string() + " is there or the process has ended", 600000);
  while (!std::filesystem::exists(std::filesystem::symlink_status(path)) && Running(pid) && bound.Another()) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return std::filesystem::exists(std::filesystem::symlink_status(path));
}

std::string OnATerminal(const std::string& binary, const std::filesystem::path& dir,
                        const std::vector<std::string>& arguments,
                        const std::vector<std::pair<std::string, std::string>>& environment,
                        const std::function<void()>& in_child) {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return "no pseudo-terminal";
  const std::string slave = ::ptsname(master);
  Process run(binary, dir, arguments, [&] {
    int fd = ::open(slave.c_str(), O_RDWR);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    ::unsetenv("NO_COLOR");
    for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
    if (in_child) in_child();
  });
  // Read while it runs: a full terminal would hold it.
  std::string received;
  char buffer[4096];
  LoopBound bound("the program on the terminal ends", 30000);
  for (bool running = true; running && bound.Another();) {
    running = Running(run.pid());
    struct pollfd ready {
      master, POLLIN, 0
    };
    while (::poll(&ready, 1, running ? 20 : 0) > 0) {
      ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      received.append(buffer, static_cast<std::size_t>(n));
    }
  }
  run.Wait();
  ::close(master);
  return received;
}

std::string FindProgram(const std::vector<std::string>& names) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    for (const std::string& name : names) {
      std::filesystem::path candidate = std::filesystem::path(dir) / name;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
  }
  return "";
}

}  // namespace velmox::test
