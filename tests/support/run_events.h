// Every call a scan makes of its RunSink, written down in order, so that two
// scans of one log can be compared call by call.
#ifndef VELMOX_TESTS_SUPPORT_RUN_EVENTS_H_
#define VELMOX_TESTS_SUPPORT_RUN_EVENTS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "log/mail_run.h"

namespace velmox::test {

class RunEvents : public RunSink {
 public:
  void RecordRun(const MailRun& run) override { events.push_back("run " + Describe(run)); }
  void RunOpened(std::uint64_t start) override { events.push_back("opened at " + std::to_string(start)); }
  void RecordOpenRun(const MailRun& run) override { events.push_back("open run " + Describe(run)); }
  void ScanEnded() override { events.push_back("ended"); }

  std::vector<std::string> events;

 private:
  static std::string Describe(const MailRun& run) {
    return "[" + std::string(run.hub) + "|" + std::string(run.date) + "|" + std::string(run.time) + "] " +
           std::to_string(run.imported) + " " + std::to_string(run.exported);
  }
};

}  // namespace velmox::test

#endif  // VELMOX_TESTS_SUPPORT_RUN_EVENTS_H_
