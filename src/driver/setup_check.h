// What velmox-check does: reads the INI file, and looks at the log and the
// bulletin, exactly as a run of velmox would, changes nothing, and tells the
// sysop what would go wrong or not as meant.
#ifndef VELMOX_DRIVER_SETUP_CHECK_H_
#define VELMOX_DRIVER_SETUP_CHECK_H_

#include <optional>
#include <string>
#include <vector>

#include "driver/finding.h"
#include "platform/file_system.h"

namespace velmox {

struct SetupCheck {
  bool ini_readable = true;
  std::vector<Finding> findings;
  // When a run would succeed, what velmox-check says last: "<INI>: ok:
  // velmox would read <log> and write <bulletin>[ and condense the log]".
  std::optional<std::string> success;
  bool HasErrors() const;
  // Whether a run of velmox would stop (velmox's exit status 1).
  bool StopsRun() const;
  // velmox-check's exit status: 0 no error, 1 velmox would stop, 2 the INI
  // file cannot be read, 3 errors that velmox runs through.
  int ExitStatus() const;
};

// Checks the INI file `ini_file` (as given on the command line) and the files
// it names.  Every operation on `fs` reads; nothing is created, deleted or
// written, not even the empty INI file a run would delete.  The INI file is
// read as a stream, keeping a few columns of each line, so that memory does
// not grow with its size or its longest line.
SetupCheck CheckSetup(FileSystem& fs, const std::string& ini_file);

}  // namespace velmox

#endif  // VELMOX_DRIVER_SETUP_CHECK_H_
