// A run of velmox held at one of its steps, for the tests that act while a
// run is under way (swap a directory, append to the log, send a signal):
// the run goes on in a child process on the real disk, through the disk
// seam's fault hook, and waits before the first file operation the test
// chose until the test lets it go on.  Nothing races: the test acts while
// the run stands still where it should.
#ifndef VELMOX_TESTS_SUPPORT_HELD_RUN_H_
#define VELMOX_TESTS_SUPPORT_HELD_RUN_H_

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/faulty_file_system.h"
#include "support/process.h"

namespace velmox::test {

class HeldRun {
 public:
  // Whether the run waits before this operation on this path, the
  // `number`-th of the run (counted from 1).  To send a signal, hold a run
  // after a temporary file is created, not at its creation or removal: the
  // ending signals are held off during those.
  using Step = std::function<bool(Operation, const std::string& path, int number)>;

  // Starts velmox with `arguments` in `dir`; `in_child` runs first in the
  // child (to become another account, say).
  HeldRun(const std::filesystem::path& dir, const std::vector<std::string>& arguments, Step at,
          const std::function<void()>& in_child = {});
  ~HeldRun();
  HeldRun(const HeldRun&) = delete;
  HeldRun& operator=(const HeldRun&) = delete;

  // Waits until the run stands at the step; false when it ended without
  // reaching it.
  bool Held();
  // Lets the run go on.
  void Release();
  pid_t pid() const { return process_->pid(); }
  // Lets it go on, and waits for its end.
  ProcessOutcome Wait();

 private:
  int held_ = -1;     // the run writes a byte here when it stands at the step
  int release_ = -1;  // and goes on when a byte comes here, or it closes
  std::optional<Process> process_;
};

// A step: the first operation of kind `operation` on a path that ends with
// `ending`.
HeldRun::Step At(Operation operation, const std::string& ending);
// A step: the run's `number`-th file operation.
HeldRun::Step AtOperation(int number);

}  // namespace velmox::test

#endif  // VELMOX_TESTS_SUPPORT_HELD_RUN_H_
