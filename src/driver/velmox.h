// The whole run of Velmox, from the banner to the replaced log.
#ifndef VELMOX_DRIVER_VELMOX_H_
#define VELMOX_DRIVER_VELMOX_H_

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "driver/command_tail.h"
#include "driver/run_checks.h"
#include "driver/version.h"
#include "platform/console.h"
#include "platform/file_system.h"

namespace velmox {

// What a program prints for --help (or -h) and for --version.
struct ProgramInformation {
  std::string usage;
  std::string version;
};
// velmox's.
ProgramInformation VelmoxInformation();

// What `velmox --help`, `velmox -h` and `velmox --version` print (velmox-check
// gives its own `information`): the whole command tail is one of them and no
// file of that name exists.  Nothing for any other command tail, which names
// the INI file.
std::optional<std::string> InformationAsked(const std::vector<std::string>& arguments, FileSystem& fs,
                                            const ProgramInformation& information = VelmoxInformation());

// Runs the program with the given command-line arguments; failures, the
// causes of a stop and warnings are reported on `errors`, other accounts'
// text in them shown for a terminal when `errors_on_terminal`, escaped
// otherwise.  Gives the exit status: 0 after a complete run, 1 when a check
// or a file operation stopped it.
int RunVelmox(const std::vector<std::string>& arguments, FileSystem& fs, Console& console, std::ostream& errors,
              bool errors_on_terminal = false);

}  // namespace velmox

#endif  // VELMOX_DRIVER_VELMOX_H_
