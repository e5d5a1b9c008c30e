// velmox-report [INI-FILE] [--csv | --json | --html] [--since MM-DD-YY]
// [--until MM-DD-YY] [--hub TOKEN] [--by day|month]: reads the INI file as
// velmox does and the log it names, and writes the log's history (the mail
// runs per hub and day or month) to standard output.  --check answers as a
// monitoring plugin, --prometheus FILE writes node_exporter's textfile
// metrics (report/watch.h); only that FILE is ever written.
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "driver/front.h"
#include "driver/report_process.h"
#include "platform/fd.h"
#include "platform/file_system.h"
#include "platform/signals.h"

int main(int argc, char** argv) {
  velmox::InstallSignalHandlers();
  std::unique_ptr<velmox::FileSystem> fs = velmox::MakeRealFileSystem();
  std::unique_ptr<velmox::ConsoleBackend> progress = velmox::ConsoleFor(velmox::kStandardError,
                                                                        velmox::ConsoleUse::kProgress);
  const velmox::ReportStreams streams{
      [](std::string_view piece) {
        if (int error = velmox::WriteAll(velmox::kStandardOutput, piece)) {
          throw std::runtime_error(std::string("cannot write to standard output: ") + std::strerror(error));
        }
      },
      [](const std::string& message) { velmox::Complain("velmox-report", message); }, *progress};
  return velmox::ReportProcess(std::vector<std::string>(argv + 1, argv + argc), *fs, streams);
}
