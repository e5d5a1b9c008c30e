// One finding of velmox-check, and how it is printed.
#ifndef VELMOX_DRIVER_FINDING_H_
#define VELMOX_DRIVER_FINDING_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "driver/run_checks.h"

namespace velmox {

struct Finding {
  enum class Severity { kError, kWarning };
  std::string file;        // as the sysop named it
  std::uint64_t line = 0;  // 0: the file as a whole
  Severity severity = Severity::kWarning;
  std::string message;  // with its hint
  // Whether velmox stops on it: a problem of one of the run's checks (named
  // here), or a file that a run fails to look at.  Every other error is a
  // mistake that velmox runs through, not doing what was meant.
  bool stops_run = false;
  std::optional<CheckId> check;
};

// "FILE:LINE: error: message", or "FILE: warning: message" without a line;
// every control byte (0x00-0x1F, 0x7F, C1) written as \xHH, so that nothing
// of the files reaches the terminal as a command.
std::string FormatFinding(const Finding& finding);
// A text with its control bytes written as \xHH (text/shown.h).
std::string EscapeControlBytes(std::string_view text);

}  // namespace velmox

#endif  // VELMOX_DRIVER_FINDING_H_
