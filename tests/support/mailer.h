// A mailer as a real process that holds the log open for writing from one
// of its threads, where a look at /proc/<pid>/fd alone would not see it.
#ifndef VELMOX_TESTS_SUPPORT_MAILER_H_
#define VELMOX_TESTS_SUPPORT_MAILER_H_

#include <sys/types.h>

#include <memory>
#include <string>

#include "support/holding_process.h"

namespace velmox::test {

// Its writing thread (named "bbsmailer") opens the log, writes the first
// line, and the second one when told, holding the log open throughout.
class Mailer {
 public:
  using Kind = HoldingProcess::Holds;
  static constexpr Kind kProcess = HoldingProcess::kProcess;
  static constexpr Kind kLeaderExited = HoldingProcess::kLeaderExited;
  static constexpr Kind kOwnDescriptorTable = HoldingProcess::kOwnDescriptorTable;

  // Killed and reaped when dropped.
  Mailer(Kind kind, const std::string& log, const std::string& first_line, const std::string& second_line);

  pid_t pid() const { return process_.pid(); }
  // Whether the log was opened and the first line written.
  bool ok() const { return ok_; }
  bool WriteSecondLine() { return process_.Go(); }

 private:
  std::shared_ptr<int> log_ = std::make_shared<int>(-1);  // the descriptor, in the mailer
  HoldingProcess process_;
  bool ok_ = false;
};

}  // namespace velmox::test

#endif  // VELMOX_TESTS_SUPPORT_MAILER_H_
