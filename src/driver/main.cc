// velmox [INI-FILE]: reads the INI file (VELMOX.INI by default) and the mail
// network log it names, writes the bulletin of the newest mail runs and the
// condensed log.
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "driver/velmox.h"
#include "platform/console.h"
#include "platform/fd.h"
#include "platform/file_system.h"
#include "platform/signals.h"
#include "platform/terminal.h"
#include "text/shown.h"

namespace {

std::unique_ptr<velmox::ConsoleBackend> BackendFor(int fd) {
  velmox::TerminalShows shows = velmox::WhatTerminalShows(fd);
  // A dumb terminal gets the plain transcript, its control bytes as glyphs.
  if (shows == velmox::TerminalShows::kNoTerminal) {
    return std::make_unique<velmox::TranscriptBackend>(fd, /*on_terminal=*/velmox::IsTerminal(fd));
  }
  return std::make_unique<velmox::TerminalBackend>(fd, shows == velmox::TerminalShows::kColours);
}

// On a terminal, a control byte of a message (a path from the INI file may
// hold any) shows as its glyph and never acts as a command, and a line that
// is not UTF-8 shows in code page 437; elsewhere the message goes as it is
// (text of other accounts in it is escaped already).
std::string ForStandardError(const std::string& message, bool on_terminal) {
  if (!on_terminal) return message;
  std::string shown;
  for (std::size_t start = 0; start < message.size();) {
    std::size_t end = message.find('\n', start);
    if (end == std::string::npos) end = message.size();
    shown += velmox::ForTerminal(std::string_view(message).substr(start, end - start));
    if (end < message.size()) shown += '\n';
    start = end + 1;
  }
  return shown;
}

}  // namespace

int main(int argc, char** argv) {
  velmox::InstallSignalHandlers();
  std::vector<std::string> arguments(argv + 1, argv + argc);
  std::unique_ptr<velmox::FileSystem> fs = velmox::MakeRealFileSystem();
  if (std::optional<std::string> information = velmox::InformationAsked(arguments, *fs)) {
    velmox::WriteAll(velmox::kStandardOutput, *information);
    return 0;
  }
  std::unique_ptr<velmox::ConsoleBackend> backend = BackendFor(velmox::kStandardOutput);
  std::ostringstream errors;
  const bool errors_on_terminal = velmox::IsTerminal(velmox::kStandardError);
  int status;
  {
    velmox::Console console(*backend);
    status = velmox::RunVelmox(arguments, *fs, console, errors, errors_on_terminal);
  }
  backend.reset();
  velmox::WriteAll(velmox::kStandardError, ForStandardError(errors.str(), errors_on_terminal));
  return status;
}
