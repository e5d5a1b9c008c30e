// Runs a program as a real process in a directory, for the tests that need
// the real binary: end to end, overlapping runs, signals and limits.
#ifndef VELMOX_TESTS_SUPPORT_PROCESS_H_
#define VELMOX_TESTS_SUPPORT_PROCESS_H_

#include <sys/types.h>

#include <cstddef>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace velmox::test {

struct ProcessOutcome {
  int status = -1;  // the exit status, or -1 when a signal ended it
  int signal = 0;   // the signal that ended it
  std::string out;
  std::string err;
  long peak_kib = 0;  // the peak resident memory (under qemu-user, qemu's with the program's)
};

class Process {
 public:
  // Starts `binary` with `arguments` in `dir`, its standard output and error
  // going to files; `in_child` runs in the child just before the program
  // starts (to set a limit, say).
  Process(const std::string& binary, const std::filesystem::path& dir, const std::vector<std::string>& arguments,
          const std::function<void()>& in_child = {});
  // Runs `program` in a child process in `dir`, with the same standard
  // output and error; the value it gives is the child's exit status.
  Process(const std::filesystem::path& dir, const std::function<int()>& program);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  // Waits for the end.
  ProcessOutcome Wait();

 private:
  void Start(const std::filesystem::path& dir, const std::function<int()>& program);
  pid_t pid_ = -1;
  std::filesystem::path out_, err_;
};

// Limits the address space of the program about to start, in `in_child`.
// Natively by RLIMIT_AS.  Under qemu-user (a cross build's tests, which run
// the programs through it) that limit would bind the emulator, whose own
// reservations exceed it, not the program: there the emulated program's
// address space is limited instead (qemu's QEMU_RESERVED_VA, counted from
// where qemu places the program), so that its allocations fail past
// `bytes` as they would on the machine itself.  Where that cannot be done
// (see below), nothing is limited.
void LimitAddressSpace(std::size_t bytes);

// Why LimitAddressSpace cannot limit a program here, or null when it can.
const char* AddressSpaceCannotBeLimited();

// Runs `binary` in `dir` with its standard output and error on a
// pseudo-terminal, NO_COLOR unset and the `environment` given set; gives
// what the terminal received, or "no pseudo-terminal" where there is none.
std::string OnATerminal(const std::string& binary, const std::filesystem::path& dir,
                        const std::vector<std::string>& arguments,
                        const std::vector<std::pair<std::string, std::string>>& environment = {{"TERM", "xterm"}},
                        const std::function<void()>& in_child = {});

// Whether the process has not ended yet (a process that ended but was not
// waited for is not running).
bool Running(pid_t pid);

// Waits until process `pid` waits in an open for a lease to be let go, as
// /proc/locks shows it (a BREAKER), at most 20 s; false when it ended or
// did not come to wait.
bool WaitsOnALease(pid_t pid);

// Waits until `path` exists or the process `pid` has ended; gives whether it
// exists.
bool WaitFor(const std::filesystem::path& path, pid_t pid);

// Whether a process here may make a mount namespace of its own and keep its
// mounts private (root outside a chroot or a container that forbids it).
bool CanMakeAMountNamespace();

// The first of `names` that PATH finds as a program, or "".
std::string FindProgram(const std::vector<std::string>& names);

}  // namespace velmox::test

#endif  // VELMOX_TESTS_SUPPORT_PROCESS_H_
