// The console on a real terminal: ANSI colours, code page 437 glyphs as UTF-8,
// the cursor column by CSI G, the cursor hidden while the spinner turns and
// shown again however the process ends.
#ifndef VELMOX_PLATFORM_TERMINAL_H_
#define VELMOX_PLATFORM_TERMINAL_H_

#include <chrono>
#include <string>

#include "platform/console.h"

namespace velmox {

class TerminalBackend : public ConsoleBackend {
 public:
  // Without `colours`, text is shown in the terminal's own colours.
  TerminalBackend(int fd, bool colours);
  ~TerminalBackend() override;

  void Put(int column, unsigned char byte, CellKind kind, Colours colours) override;
  void EndRow() override;
  void HideCursor() override;
  void ShowCursor() override;
  void Bell() override;
  void Flush() override;
  bool SpinnerDue(int& turns_until_next_check) override;

 private:
  int fd_;
  bool colours_enabled_;
  std::string out_;
  int terminal_column_ = 1;  // where the terminal's cursor stands
  bool coloured_ = false;    // the terminal has our colours set
  Colours colours_;
  std::chrono::steady_clock::time_point last_spin_draw_;
  std::chrono::steady_clock::time_point last_spin_check_;
  int spin_check_interval_ = 1;  // turns between looks at the clock
};

// Whether the standard stream `fd` is a terminal that shows what is written
// to it (on Windows a console: never a pipe, a file or NUL).  Defined with
// the system's calls, in platform/posix or platform/win32.
bool IsTerminal(int fd);

// What the programs show on `fd`: as on a pipe when it is no terminal or a
// terminal that says it is dumb (TERM=dumb); on a terminal, colours unless
// NO_COLOR is set (and not empty), then the terminal's own colours.
enum class TerminalShows { kNoTerminal, kPlainText, kColours };
TerminalShows WhatTerminalShows(int fd);

}  // namespace velmox

#endif  // VELMOX_PLATFORM_TERMINAL_H_
