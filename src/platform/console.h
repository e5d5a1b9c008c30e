// The console as Velmox draws on it: an 80-column PC text screen.  The screen
// model places the program's pieces of text (wrapping, the full-row state
// after column 80, the cursor column); a backend shows the result, either on a
// terminal or as a plain transcript for pipes, files and cron mail.
#ifndef VELMOX_PLATFORM_CONSOLE_H_
#define VELMOX_PLATFORM_CONSOLE_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmox {

// The program's own texts are code page 437 characters; values (paths from the
// command line or the INI file) are bytes shown as they are, but for their
// control bytes on a terminal; text of another account (a program's name)
// has its control bytes escaped everywhere (text/shown.h).
enum class TextKind : std::uint8_t { kOwn, kValue, kForeign };

// How one byte of a piece reaches the screen.
enum class CellKind : std::uint8_t {
  kGlyph,            // its code page 437 glyph (the program's own texts)
  kAsIs,             // the byte itself
  kGlyphOnTerminal,  // its glyph on a terminal, the byte itself elsewhere
  kEscaped,          // its glyph on a terminal, \xHH elsewhere
};

struct Colours {
  std::uint8_t foreground = 7;  // 0 to 15 of the PC palette
  std::uint8_t background = 0;  // 0 to 7
  bool operator==(const Colours&) const = default;
};

// What the spinner shows: a glyph of "/-\\|" by its phase (1 to 4 once it
// has turned) at its column.
struct SpinnerState {
  std::int16_t SpinCol = 1;
  std::int16_t SpinPhase = 0;
  char Glyph() const { return "/-\\|"[SpinPhase - 1]; }
};

class ConsoleBackend {
 public:
  virtual ~ConsoleBackend() = default;
  // One character at a column (1 to 80) of the current row.
  virtual void Put(int column, unsigned char byte, CellKind kind, Colours colours) = 0;
  // The cursor leaves the current row for column 1 of the next.
  virtual void EndRow() = 0;
  // A backend without a cursor, bell or buffer ignores these.
  virtual void HideCursor() {}
  virtual void ShowCursor() {}
  virtual void Bell() {}
  // Everything so far reaches the screen.
  virtual void Flush() {}
  // Asked now and then while the spinner turns: whether to draw it now, and
  // after how many more turns to ask again.  Without a screen of its own, a
  // backend only ever shows where the spinner stood when other text came.
  virtual bool SpinnerDue(int& turns_until_next_check) {
    turns_until_next_check = 1 << 20;
    return false;
  }
};

class Console {
 public:
  static constexpr int kWidth = 80;

  explicit Console(ConsoleBackend& backend) : backend_(backend) {}
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  void SetColours(int foreground, int background);
  // One piece of text, placed by the screen's rules: a piece longer than the
  // room left on the row starts on the next row unless the cursor is in
  // column 1; after column 80 the cursor waits at the row's end.
  void Write(std::string_view piece, TextKind kind = TextKind::kOwn);
  void LineBreak();
  // The cursor's column; in the full-row state the cursor first moves to
  // column 1 of the next row.
  int Column();
  // Sets the cursor's column on the current row.
  void SetColumn(int column);
  void HideCursor();
  void Bell();
  // Whether the cursor stands in column 1 of a row.
  bool AtColumnOne();

  // The spinner has turned: its glyph is to be drawn at its column (the
  // cursor set there and hidden, the character written).  The drawing may
  // wait; it is done before anything else reaches the console, and now and
  // then on a terminal.
  void Spin(const SpinnerState& spinner) {
    spinner_ = &spinner;
    if (--spin_countdown_ <= 0) SpinTick();
  }
  // Draws what the spinner still has to show; it is going away.
  void ReleaseSpinner(const SpinnerState& spinner) {
    if (spinner_ == &spinner) DrawSpin();
  }

  // The end of the process: draws what is pending, shows the cursor again.
  void Finish();

 private:
  void Settle() {
    if (spinner_ != nullptr) DrawSpin();
  }
  void DrawSpin();
  void SpinTick();
  void PutChar(unsigned char byte, CellKind kind);
  void NewRow();

  ConsoleBackend& backend_;
  Colours colours_;
  int column_ = 1;
  bool row_full_ = false;
  bool cursor_hidden_ = false;
  const SpinnerState* spinner_ = nullptr;  // a turn not drawn yet
  int spin_countdown_ = 1;                 // the first turn is drawn
};

// The plain transcript: each row written once, when the cursor leaves it, as
// it then stands, without trailing spaces, ended by LF.  Own characters as
// UTF-8, values unchanged, control bytes of other accounts' text as \xHH; no
// colours, cursor moves or bell.  On a terminal (TERM=dumb) control bytes
// show as their glyphs all the same, as they do on any terminal.
class TranscriptBackend : public ConsoleBackend {
 public:
  explicit TranscriptBackend(int fd, bool on_terminal = false) : fd_(fd), on_terminal_(on_terminal) { Clear(); }
  // The transcript kept in `held` instead, to be shown only if it is wanted
  // (a quiet run that stops).
  explicit TranscriptBackend(std::string& held) : fd_(-1), on_terminal_(false), held_(&held) { Clear(); }
  void Put(int column, unsigned char byte, CellKind kind, Colours colours) override;
  void EndRow() override;

 private:
  struct Cell {
    unsigned char byte;
    CellKind kind;
  };
  void Clear();
  void WriteRow();

  int fd_;
  bool on_terminal_;
  std::string* held_ = nullptr;
  std::array<Cell, Console::kWidth> row_;
};

// A console that shows nothing.
class NullBackend : public ConsoleBackend {
 public:
  void Put(int, unsigned char, CellKind, Colours) override {}
  void EndRow() override {}
};

}  // namespace velmox

#endif  // VELMOX_PLATFORM_CONSOLE_H_
