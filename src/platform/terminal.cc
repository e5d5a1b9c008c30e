#include "platform/terminal.h"

#include <cstdlib>
#include <string_view>

#include "platform/ansi.h"
#include "platform/fd.h"
#include "platform/signals.h"
#include "text/cp437.h"

namespace velmox {

namespace {

constexpr char kShowCursor[] = "\x1b[?25h";
constexpr char kHideCursor[] = "\x1b[?25l";
constexpr std::chrono::milliseconds kSpinRefresh(40);

}  // namespace

TerminalShows WhatTerminalShows(int fd) {
  const char* term = std::getenv("TERM");
  if (!IsTerminal(fd) || (term != nullptr && std::string_view(term) == "dumb")) return TerminalShows::kNoTerminal;
  const char* no_color = std::getenv("NO_COLOR");
  return no_color == nullptr || *no_color == '\0' ? TerminalShows::kColours : TerminalShows::kPlainText;
}

TerminalBackend::TerminalBackend(int fd, bool colours) : fd_(fd), colours_enabled_(colours) {}

TerminalBackend::~TerminalBackend() {
  if (coloured_) out_ += kAnsiReset;
  Flush();
}

void TerminalBackend::Put(int column, unsigned char byte, CellKind kind, Colours colours) {
  if (column != terminal_column_) out_ += "\x1b[" + std::to_string(column) + "G";
  if (colours_enabled_ && (!coloured_ || !(colours == colours_))) {
    out_ += AnsiColours(colours.foreground, colours.background & 7);
    colours_ = colours;
    coloured_ = true;
  }
  // A control byte of a value (a path from the INI file, say) never reaches
  // the terminal as a command: it shows as its glyph, as on the PC console.
  if (kind != CellKind::kAsIs) {
    AppendCp437AsUtf8(byte, out_);
  } else {
    out_ += static_cast<char>(byte);
  }
  terminal_column_ = column + 1;
}

void TerminalBackend::EndRow() {
  // Colours end with the row, so a wider terminal shows none past column 80.
  if (coloured_) out_ += kAnsiReset;
  coloured_ = false;
  out_ += "\r\n";
  terminal_column_ = 1;
}

void TerminalBackend::HideCursor() {
  SetCursorToRestore(fd_);
  out_ += kHideCursor;
}

void TerminalBackend::ShowCursor() {
  out_ += kShowCursor;
  if (coloured_) out_ += kAnsiReset;
  coloured_ = false;
  SetCursorToRestore(-1);
}

void TerminalBackend::Bell() { out_ += '\a'; }

void TerminalBackend::Flush() {
  if (out_.empty()) return;
  WriteAll(fd_, out_);  // a terminal that is gone cannot be told so
  out_.clear();
}

// The clock is read every so many turns: every turn while turns are slow (INI
// lookups), rarely while they are fast (log lines), so that the spinner is
// drawn about every kSpinRefresh without costing a clock reading per line.
bool TerminalBackend::SpinnerDue(int& turns_until_next_check) {
  auto now = std::chrono::steady_clock::now();
  auto since_check = now - last_spin_check_;
  last_spin_check_ = now;
  // Odd intervals (1, 3, 7, ...): a multiple of four turns would draw the
  // same glyph every time.
  if (since_check > kSpinRefresh / 2 && spin_check_interval_ > 1) {
    spin_check_interval_ /= 2;
  } else if (since_check < kSpinRefresh / 8 && spin_check_interval_ < 4095) {
    spin_check_interval_ = 2 * spin_check_interval_ + 1;
  }
  turns_until_next_check = spin_check_interval_;
  if (now - last_spin_draw_ < kSpinRefresh) return false;
  last_spin_draw_ = now;
  return true;
}

}  // namespace velmox
