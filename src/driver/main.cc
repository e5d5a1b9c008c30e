// velmox [INI-FILE]: reads the INI file (VELMOX.INI by default) and the mail
// network log it names, writes the bulletin of the newest mail runs and the
// condensed log.
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "driver/velmox.h"
#include "platform/console.h"
#include "platform/fd.h"
#include "platform/file_system.h"
#include "platform/signals.h"
#include "platform/terminal.h"
#include "text/cp437.h"

namespace {

std::unique_ptr<velmox::ConsoleBackend> BackendFor(int fd) {
  velmox::TerminalShows shows = velmox::WhatTerminalShows(fd);
  if (shows == velmox::TerminalShows::kNoTerminal) return std::make_unique<velmox::TranscriptBackend>(fd);
  return std::make_unique<velmox::TerminalBackend>(fd, shows == velmox::TerminalShows::kColours);
}

// On a terminal, a control byte of a message (a path from the INI file may
// hold any) shows as its glyph and never acts as a command; elsewhere the
// message goes as it is.
std::string ForStandardError(const std::string& message) {
  if (!velmox::IsTerminal(STDERR_FILENO)) return message;
  std::string shown;
  for (char c : message) {
    unsigned char byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\n') || byte == 0x7F) {
      velmox::AppendCp437AsUtf8(byte, shown);
    } else {
      shown += c;
    }
  }
  return shown;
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
  std::ostringstream errors;
  int status;
  {
    velmox::Console console(*backend);
    status = velmox::RunVelmox(arguments, *fs, console, errors);
  }
  backend.reset();
  velmox::WriteAll(STDERR_FILENO, ForStandardError(errors.str()));
  return status;
}
