#include "driver/front.h"

#include <cstring>

#include "driver/command_tail.h"
#include "platform/fd.h"
#include "text/shown.h"

namespace velmox {

std::optional<std::string> InformationAsked(const std::vector<std::string>& arguments, FileSystem& fs,
                                            const ProgramInformation& information) {
  std::optional<std::string_view> word = WholeTailIs(arguments, fs, {"--help", "-h", "--version"});
  if (!word) return std::nullopt;
  return *word == "--version" ? information.version : information.usage;
}

bool OptionReader::Next() {
  attached_.reset();
  name_.clear();
  for (;;) {
    if (next_ >= arguments_.size()) return false;
    at_ = next_++;
    const std::string& word = arguments_[at_];
    if (!options_ended_ && word == "--") {
      options_ended_ = true;
      continue;
    }
    operand_ = options_ended_ || word.empty() || word[0] != '-' || word == "-";
    if (operand_) return true;
    std::size_t equals = word.find('=');
    if (word.starts_with("--") && equals != std::string::npos) {
      name_ = word.substr(0, equals);
      attached_ = word.substr(equals + 1);
    } else {
      name_ = word;
    }
    return true;
  }
}

std::string OptionReader::Value() {
  if (attached_) return *attached_;
  if (next_ >= arguments_.size()) throw UsageError(name_ + " needs a value");
  return arguments_[next_++];
}

std::unique_ptr<ConsoleBackend> ConsoleFor(int fd, ConsoleUse use) {
  const TerminalShows shows = WhatTerminalShows(fd);
  if (use == ConsoleUse::kProgress) {
    if (shows == TerminalShows::kNoTerminal) return std::make_unique<NullBackend>();
    // The row is a report's aside, not a screen of velmox's.
    return std::make_unique<TerminalBackend>(fd, false);
  }
  // A dumb terminal gets the plain transcript, its control bytes as glyphs.
  if (shows == TerminalShows::kNoTerminal) return std::make_unique<TranscriptBackend>(fd, IsTerminal(fd));
  return std::make_unique<TerminalBackend>(fd, shows == TerminalShows::kColours);
}

std::optional<ColourChoice> ReadColourChoice(std::string_view when) {
  if (when == "always") return ColourChoice::kAlways;
  if (when == "never") return ColourChoice::kNever;
  if (when == "auto") return ColourChoice::kAuto;
  return std::nullopt;
}

bool ColoursShown(ColourChoice choice, TerminalShows shows) {
  if (choice != ColourChoice::kAuto) return choice == ColourChoice::kAlways;
  return shows == TerminalShows::kColours;
}

std::string ForStandardError(std::string_view message, bool on_terminal, ErrorText text) {
  if (!on_terminal) return text == ErrorText::kAnyBytes ? EscapedControls(message) : std::string(message);
  // Line by line: one line that is not UTF-8 does not turn the others to
  // code page 437.
  std::string shown;
  for (std::size_t start = 0; start < message.size();) {
    std::size_t end = message.find('\n', start);
    if (end == std::string_view::npos) end = message.size();
    shown += ForTerminal(message.substr(start, end - start));
    if (end < message.size()) shown += '\n';
    start = end + 1;
  }
  return shown;
}

Surroundings FindSurroundings() { return Surroundings{WhatTerminalShows(kStandardOutput), IsTerminal(kStandardError)}; }

void Complain(std::string_view program, std::string_view message) {
  std::string line = std::string(program) + ": " +
                     ForStandardError(message, IsTerminal(kStandardError), ErrorText::kAnyBytes) + "\n";
  WriteAll(kStandardError, line);  // a standard error that is gone cannot be told so
}

int PrintOut(std::string_view program, std::string_view text) {
  if (int error = WriteAll(kStandardOutput, text)) {
    Complain(program, std::string("cannot write to standard output: ") + std::strerror(error));
    return 1;
  }
  return 0;
}

}  // namespace velmox
