// What velmox-check does: reads the INI file, and looks at the log and the
// bulletin, exactly as a run of velmox would, changes nothing, and tells the
// sysop what would go wrong or not as meant.
#ifndef VELMOX_DRIVER_SETUP_CHECK_H_
#define VELMOX_DRIVER_SETUP_CHECK_H_

#include <string>
#include <vector>

#include "platform/file_system.h"

namespace velmox {

struct Finding {
  enum class Severity { kError, kWarning };
  std::string file;  // as the sysop named it
  int line = 0;      // 0: the file as a whole
  Severity severity = Severity::kWarning;
  std::string message;  // with its hint
};

// "FILE:LINE: error: message", or "FILE: warning: message" without a line.
std::string FormatFinding(const Finding& finding);

struct SetupCheck {
  bool ini_readable = true;
  std::vector<Finding> findings;
  bool HasErrors() const;
};

// Checks the INI file `ini_file` (as given on the command line) and the files
// it names.  Every operation on `fs` reads; nothing is created, deleted or
// written, not even the empty INI file a run would delete.
SetupCheck CheckSetup(FileSystem& fs, const std::string& ini_file);

}  // namespace velmox

#endif  // VELMOX_DRIVER_SETUP_CHECK_H_
