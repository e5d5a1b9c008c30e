// velmox [INI-FILE]: reads the INI file (VELMOX.INI by default) and the mail
// network log it names, writes the bulletin of the newest mail runs and the
// condensed log.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "driver/velmox.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/signals.h"
#include "platform/terminal.h"

int main(int argc, char** argv) {
  velmox::InstallSignalHandlers();
  std::vector<std::string> arguments(argv + 1, argv + argc);
  std::unique_ptr<velmox::FileSystem> fs = velmox::MakeRealFileSystem();
  std::unique_ptr<velmox::ConsoleBackend> backend;
  if (velmox::IsTerminal(STDOUT_FILENO)) {
    backend = std::make_unique<velmox::TerminalBackend>(STDOUT_FILENO);
  } else {
    backend = std::make_unique<velmox::TranscriptBackend>(STDOUT_FILENO);
  }
  velmox::Console console(*backend);
  return velmox::RunVelmox(arguments, *fs, console, std::cerr);
}
