// What velmox-report does for a monitoring system: the options of --check
// and --prometheus, the time limit, and the metrics file replaced whole.
#ifndef VELMOX_REPORT_WATCH_H_
#define VELMOX_REPORT_WATCH_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "report/check.h"
#include "report/history.h"

namespace velmox {

// A command line that cannot be run.
class OptionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct WatchOptions {
  Threshold warning = *ReadThreshold("2d");
  Threshold critical = *ReadThreshold("4d");
  unsigned timeout = 0;             // seconds; 0: none
  std::optional<std::int64_t> now;  // Unix time, from --now
  std::string prometheus_file;      // "-": standard output
  bool given = false;               // any of -w, -c, -t, --now
  bool Given() const { return given; }
};

// Reads -w/--warning, -c/--critical, -t/--timeout or --now, taking its value
// from `value`; false for any other option.  Throws an OptionError for a
// value that is none of theirs.
bool ReadWatchOption(const std::string& option, const std::function<std::string()>& value, WatchOptions& options);

// Whether the command line asks for --check (before any "--").
bool AsksForCheck(const std::vector<std::string>& arguments);

// The local time of the machine as Unix time, for a run's date and time.
UnixTimeOf LocalUnixTime();

// Starts --check's time limit, when it has one: when it passes, the status
// line is UNKNOWN and the exit status 3.
void StartCheckClock(const WatchOptions& options);

// The check of the history as --check gives it (`hub`: --hub's).
CheckResult AnswerCheck(const History& history, const WatchOptions& options, const std::optional<std::string>& hub);

// What to warn of in a metrics file's name: node_exporter reads only the
// files whose names end in .prom.
std::optional<std::string> MetricsFileWarning(const std::string& file);

// The metrics written to `file`: a temporary file in its directory, flushed,
// mode 0644, renamed over it; nothing is left behind when that fails.
void WriteMetricsFile(FileSystem& fs, const std::string& file, const History& history);

// The message for root, who reads only an INI file that no other account can
// change: <reason>, and the fix, the same command as the INI file's owner
// (runuser -u <owner> -- velmox-report ...).
std::string RootTrustFailure(FileSystem& fs, const std::string& ini, const std::string& reason,
                             std::optional<std::uint32_t> owner, const std::vector<std::string>& arguments);

}  // namespace velmox

#endif  // VELMOX_REPORT_WATCH_H_
