// velmox [INI-FILE]: reads the INI file (VELMOX.INI by default) and the mail
// network log it names, writes the bulletin of the newest mail runs and the
// condensed log.
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "driver/velmox.h"
#include "platform/console.h"
#include "platform/fd.h"
#include "platform/file_system.h"
#include "platform/signals.h"
#include "platform/terminal.h"

namespace {

// A terminal shows colours, unless NO_COLOR is set (and not empty); a
// terminal that says it is dumb gets the plain transcript, as a pipe does.
std::unique_ptr<velmox::ConsoleBackend> BackendFor(int fd) {
  const char* term = std::getenv("TERM");
  if (!velmox::IsTerminal(fd) || (term != nullptr && std::string_view(term) == "dumb")) {
    return std::make_unique<velmox::TranscriptBackend>(fd);
  }
  const char* no_color = std::getenv("NO_COLOR");
  return std::make_unique<velmox::TerminalBackend>(fd, no_color == nullptr || *no_color == '\0');
}

}  // namespace

int main(int argc, char** argv) {
  velmox::InstallSignalHandlers();
  std::vector<std::string> arguments(argv + 1, argv + argc);
  std::unique_ptr<velmox::FileSystem> fs = velmox::MakeRealFileSystem();
  if (std::optional<std::string> information = velmox::InformationAsked(arguments, *fs)) {
    velmox::WriteAll(STDOUT_FILENO, *information);
    return 0;
  }
  std::unique_ptr<velmox::ConsoleBackend> backend = BackendFor(STDOUT_FILENO);
  velmox::Console console(*backend);
  return velmox::RunVelmox(arguments, *fs, console, std::cerr);
}
