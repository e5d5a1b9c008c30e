// A program that holds files open while the test looks, as a mailer holds
// the log: a forked process that takes a name (as /proc shows it), runs a
// setup (opening the log, say), tells the test whether that worked and then
// keeps its files open, running a next step whenever the test asks, until
// the test lets it end.  Every step is told and answered over a socket, so the
// test never waits on the clock.
#ifndef VELMOX_TESTS_SUPPORT_HOLDING_PROCESS_H_
#define VELMOX_TESTS_SUPPORT_HOLDING_PROCESS_H_

#include <sys/types.h>

#include <functional>
#include <string>

namespace velmox::test {

class HoldingProcess {
 public:
  // Where the files are held: by the process itself, or by a thread of it
  // (named, the process not) where a look at /proc/<pid>/fd alone does not
  // see them.
  enum Holds {
    kProcess,
    kLeaderExited,        // a thread of a process whose leader has exited
    kOwnDescriptorTable,  // a thread with a descriptor table of its own
  };

  // `setup` runs in the process at once; `next`, on each Go().  A step that
  // fails (false) makes the process end with status 1 once let go.
  HoldingProcess(std::string name, std::function<bool()> setup, std::function<bool()> next = {},
                 Holds holds = kProcess);
  // Killed and reaped, unless it has ended already.
  ~HoldingProcess();
  HoldingProcess(const HoldingProcess&) = delete;
  HoldingProcess& operator=(const HoldingProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Waits for the setup's word: whether it worked.
  bool Ready();
  // Runs `next` in it and waits for its word.
  bool Go();
  // Tells it to end once its setup is done (it closes its files then),
  // without waiting; Wait() gives its exit status: 0 when every step worked.
  void LetGo();
  int Wait();

 private:
  bool Tell(char what);
  bool Hear();

  pid_t pid_ = -1;
  int socket_ = -1;
  bool heard_ = false, ready_ = false, ended_ = false;
};

// Opens `path` with `flags` in the process that calls it, creating it when
// it is not there; the descriptor is left open on purpose.
std::function<bool()> Opens(std::string path, int flags);

// The state letter /proc shows for a process ('Z' for a zombie), '?' when
// it cannot be read.
char ProcessState(pid_t pid);

}  // namespace velmox::test

#endif  // VELMOX_TESTS_SUPPORT_HOLDING_PROCESS_H_
