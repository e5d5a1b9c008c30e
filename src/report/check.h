// velmox-report --check: the log's hubs as a monitoring plugin sees them, in
// the plugins' common form (Nagios, Icinga, Naemon, Monit's check program):
// one status line, "VELMOX OK|WARNING|CRITICAL|UNKNOWN - ...", naming the
// quiet hubs, then "|" and the performance data, and the exit status 0, 1, 2
// or 3.  A hub's age is the time from its newest run with a real date to now.
#ifndef VELMOX_REPORT_CHECK_H_
#define VELMOX_REPORT_CHECK_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "report/history.h"

namespace velmox {

enum class CheckStatus { kOk = 0, kWarning = 1, kCritical = 2, kUnknown = 3 };

// A threshold in the plugins' range syntax, [@]start:end ("10" is 0:10,
// "10:" is 10 to infinity, "~:10" minus infinity to 10): the value alerts
// when it lies outside the range, or with "@" inside it (ends included).
// Every number may carry a unit of time, s, m, h or d (3d, 36h, 90m);
// without one it is seconds.
struct Threshold {
  std::optional<std::int64_t> start = 0;  // none: minus infinity
  std::optional<std::int64_t> end;        // none: infinity
  bool inside = false;
  bool Alerts(std::int64_t value) const;
  // The range in seconds, as the performance data writes it.
  std::string Text() const;
};

// The threshold `text` writes, or none when it is no range.
std::optional<Threshold> ReadThreshold(std::string_view text);

// A duration for people: "5d 3h", "3h 12m", "12m".
std::string DurationText(std::int64_t seconds);

// A local time "YYYY-MM-DD HH:MM" as its day number and minutes since
// midnight; none when it is no such time.
struct LocalStamp {
  RunDate date;
  int minutes = 0;
};
std::optional<LocalStamp> ReadLocalStamp(std::string_view text);

// The Unix time of a local date and time (the machine's time zone).
using UnixTimeOf = std::function<std::int64_t(const RunDate& date, int minutes)>;

// A hub's newest dated run as Unix time; none when it has none.
std::optional<std::int64_t> LastRunSeconds(const HubHistory& hub, const UnixTimeOf& unix_time_of);

// The hubs a check or the metrics are about: those the INI file names (each
// token once, compared as FindHub compares), then with `others` the hubs of
// the log it does not name; when it names none that the report holds (a
// --hub of a hub it does not name), the report's hubs.
std::vector<const HubHistory*> WatchedHubs(const History& history, bool others);

// A perfdata label's text: the token with every byte that is not printable
// ASCII, and ' and =, written as _.
std::string PerfLabel(std::string_view token);

struct CheckSettings {
  Threshold warning;     // by default 2d
  Threshold critical;    // by default 4d
  std::int64_t now = 0;  // Unix time
  // The hub of --hub: watched though neither the INI file nor the log has it.
  std::optional<std::string> hub;
};

struct CheckResult {
  CheckStatus status = CheckStatus::kUnknown;
  std::string line;  // the status line and its perfdata, with its LF
};

// The check of every watched hub: CRITICAL for one without a dated run or
// whose age the critical threshold alerts on, WARNING for one the warning
// threshold alerts on; a run after now has age 0.  UNKNOWN when no hub is
// watched.
CheckResult CheckHubs(const History& history, const CheckSettings& settings, const UnixTimeOf& unix_time_of);

// The one status line of a check that could not be made ("VELMOX UNKNOWN -
// <why>"), with its LF; the text's line ends become spaces, its | a /.
std::string UnknownLine(std::string_view why);

}  // namespace velmox

#endif  // VELMOX_REPORT_CHECK_H_
