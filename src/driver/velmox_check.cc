// velmox-check [INI-FILE]: reads the INI file (VELMOX.INI by default) as
// velmox would, looks at the log and the bulletin it names, and tells what
// would go wrong, one finding a line.  It changes nothing.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "driver/command_tail.h"
#include "driver/run_checks.h"
#include "driver/setup_check.h"
#include "driver/velmox.h"
#include "platform/file_system.h"
#include "platform/signals.h"

namespace {

constexpr char kUsage[] =
    "usage: velmox-check [INI-FILE]\n"
    "Checks the INI file (VELMOX.INI by default) as velmox would read it, and the\n"
    "log and bulletin it names; changes nothing.  One finding a line:\n"
    "  FILE:LINE: error|warning: message\n"
    "Exit status: 0 no error, 1 an error was found, 2 the INI file cannot be read.\n";

}  // namespace

int main(int argc, char** argv) {
  velmox::InstallSignalHandlers();
  std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (arguments.size() == 1 && arguments[0] == "--version") {
    std::printf("velmox-check (Velmox) %s\n", velmox::Version);
    return 0;
  }
  velmox::CommandTail tail = velmox::ReadCommandTail(arguments);
  std::string ini = tail.path.empty() ? velmox::DefaultIniFile : tail.path;
  std::unique_ptr<velmox::FileSystem> fs = velmox::MakeRealFileSystem();
  velmox::SetupCheck check = velmox::CheckSetup(*fs, ini);
  for (const velmox::Finding& finding : check.findings) std::printf("%s\n", velmox::FormatFinding(finding).c_str());
  if (!check.ini_readable) return 2;
  return check.HasErrors() ? 1 : 0;
}
