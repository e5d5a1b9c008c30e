// velmox-check's look at the log a run would read: whether a program holds
// it open for writing, whether it holds line ends velmox reads, whether it
// has mail runs, and whether each configured hub has one.
#ifndef VELMOX_DRIVER_LOG_CHECK_H_
#define VELMOX_DRIVER_LOG_CHECK_H_

#include <optional>
#include <string>
#include <vector>

#include "config/settings.h"
#include "driver/value_check.h"
#include "platform/file_system.h"

namespace velmox {

struct LogCheck {
  // Of the log (the file as a whole); a read that failed stops the run.
  struct OfLog {
    bool error;
    std::string message;
  };
  std::vector<OfLog> findings;
  // The hubs no run of the log has: findings of the INI file's line.
  std::vector<LineFinding> of_ini;
};

LogCheck CheckLog(FileSystem& fs, const Settings& settings, ReadableFile& log, const std::vector<HubTokenSeen>& tokens);

}  // namespace velmox

#endif  // VELMOX_DRIVER_LOG_CHECK_H_
