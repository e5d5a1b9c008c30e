// velmox-check [INI-FILE]: reads the INI file (VELMOX.INI by default) as
// velmox would, looks at the log and the bulletin it names, and tells what
// would go wrong, one finding a line.  It changes nothing.
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "driver/command_tail.h"
#include "driver/front.h"
#include "driver/run_checks.h"
#include "driver/setup_check.h"
#include "driver/velmox.h"
#include "platform/file_system.h"
#include "platform/signals.h"

namespace {

const velmox::ProgramInformation kInformation{
    "usage: velmox-check [INI-FILE]\n"
    "Checks the INI file (VELMOX.INI by default) as velmox would read it, and the\n"
    "log and bulletin it names; changes nothing.  One finding a line:\n"
    "  FILE:LINE: error|warning: message\n"
    "Exit status: 0 no error, 1 velmox would stop, 2 the INI file cannot be read,\n"
    "3 errors that velmox runs through (a misspelt name, a DOS path, ...).\n",
    std::string("velmox-check (Velmox) ") + velmox::Version + "\n"};

}  // namespace

int main(int argc, char** argv) {
  velmox::InstallSignalHandlers();
  std::vector<std::string> arguments(argv + 1, argv + argc);
  std::unique_ptr<velmox::FileSystem> fs = velmox::MakeRealFileSystem();
  // A file named --help is checked, as velmox reads it.
  if (std::optional<std::string> information = velmox::InformationAsked(arguments, *fs, kInformation)) {
    return velmox::PrintOut("velmox-check", *information);
  }
  // Named as typed: velmox-check's findings show the file as the sysop wrote it.
  const std::string ini = velmox::IniFileOf(arguments).path;
  velmox::SetupCheck check;
  try {
    check = velmox::CheckSetup(*fs, ini);
  } catch (const std::bad_alloc&) {
    velmox::Complain("velmox-check", "out of memory");
    return 2;
  } catch (const std::exception& e) {
    velmox::Complain("velmox-check", e.what());
    return 2;
  }
  std::string lines;
  for (const velmox::Finding& finding : check.findings) lines += velmox::FormatFinding(finding) + "\n";
  if (check.success) lines += velmox::EscapeControlBytes(*check.success) + "\n";
  if (velmox::PrintOut("velmox-check", lines) != 0) return 2;
  return check.ExitStatus();
}
