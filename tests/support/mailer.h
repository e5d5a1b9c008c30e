// A mailer as a real process that holds the log open for writing from one
// of its threads, where a look at /proc/<pid>/fd alone would not see it.
#ifndef VELMOX_TESTS_SUPPORT_MAILER_H_
#define VELMOX_TESTS_SUPPORT_MAILER_H_

#include <sys/types.h>

#include <string>

namespace velmox::test {

// Its writing thread (named "bbsmailer") opens the log, writes the first
// line, and the second one when told, holding the log open throughout.
class Mailer {
 public:
  enum Kind {
    kProcess,             // the process itself
    kLeaderExited,        // a thread of a process whose leader has exited
    kOwnDescriptorTable,  // a thread with a descriptor table of its own
  };

  Mailer(Kind kind, const std::string& log, const std::string& first_line, const std::string& second_line);
  // Killed and reaped.
  ~Mailer();
  Mailer(const Mailer&) = delete;
  Mailer& operator=(const Mailer&) = delete;

  pid_t pid() const { return pid_; }
  // Whether the log was opened and the first line written.
  bool ok() const { return ok_; }
  bool WriteSecondLine();

 private:
  bool Await();

  pid_t pid_ = -1;
  int ready_ = -1, go_ = -1;
  bool ok_ = false;
};

// The state letter /proc shows for a process ('Z' for a zombie), '?' when
// it cannot be read.
char ProcessState(pid_t pid);

}  // namespace velmox::test

#endif  // VELMOX_TESTS_SUPPORT_MAILER_H_
