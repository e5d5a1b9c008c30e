// The whole run of Velmox, from the banner to the replaced log.
#ifndef VELMOX_DRIVER_VELMOX_H_
#define VELMOX_DRIVER_VELMOX_H_

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "driver/command_tail.h"
#include "driver/front.h"
#include "driver/run_checks.h"
#include "driver/version.h"
#include "platform/console.h"
#include "platform/file_system.h"

namespace velmox {

// velmox's usage and version.
ProgramInformation VelmoxInformation();

// What `velmox --help`, `velmox -h` and `velmox --version` print: the whole
// command tail is one of them and no file of that name exists.  Nothing for
// any other command tail, which names the INI file.
std::optional<std::string> InformationAsked(const std::vector<std::string>& arguments, FileSystem& fs);

// `velmox -q` (`--quiet`), read as --help is: the whole tail, or its first
// word followed by a space and the INI file's name, when no file named by
// the whole tail is there.  `rest` names the INI file.
LeadingWord ReadQuiet(const std::vector<std::string>& arguments, FileSystem& fs);

// The process of velmox around its run: --help and --version, -q, the
// console chosen for standard output, the run, and its messages on standard
// error.  Quiet, the console's transcript is kept and written to standard
// output only when the run stops (status not 0).  Gives the exit status.
int VelmoxProcess(const std::vector<std::string>& arguments, FileSystem& fs);

// Runs the program with the given command-line arguments; failures, the
// causes of a stop and warnings are reported on `errors`, other accounts'
// text in them shown for a terminal when `errors_on_terminal`, escaped
// otherwise.  Gives the exit status: 0 after a complete run, 1 when a check
// or a file operation stopped it.  A signal that came while the log was
// replaced ends the process as it would, once everything is said; with
// `ending_signal` given, it is left there instead (0: none), for a caller
// that says more first.
int RunVelmox(const std::vector<std::string>& arguments, FileSystem& fs, Console& console, std::ostream& errors,
              bool errors_on_terminal = false, int* ending_signal = nullptr);

}  // namespace velmox

#endif  // VELMOX_DRIVER_VELMOX_H_
