// velmox-report's work: the INI file and the log found and read through the
// check rows a reader meets, and the log's history written as a table, CSV,
// JSON, a web page, a monitoring plugin's status line or metrics.
#ifndef VELMOX_DRIVER_REPORT_PROCESS_H_
#define VELMOX_DRIVER_REPORT_PROCESS_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/front.h"
#include "platform/console.h"
#include "platform/file_system.h"

namespace velmox {

ProgramInformation ReportInformation();

// Where velmox-report's output goes: standard output piece by piece (a
// report of any size is never held whole; `out` may throw when it cannot
// write), a message for standard error (without the program's name), and
// the console of the progress row (not drawn on for --check).
struct ReportStreams {
  std::function<void(std::string_view)> out;
  std::function<void(const std::string&)> complain;
  ConsoleBackend& progress;
};

// Runs velmox-report on the command-line `arguments`, its files read from
// `fs`.  Gives the exit status: 0 the report was written, 1 it was not (the
// complaint says why); with --check the plugin's status, 3 (UNKNOWN, its
// status line on standard output and nothing on standard error) for
// whatever stopped it.
int ReportProcess(const std::vector<std::string>& arguments, FileSystem& fs, const ReportStreams& streams);

}  // namespace velmox

#endif  // VELMOX_DRIVER_REPORT_PROCESS_H_
