#include "platform/console.h"

#include <vector>

#include "platform/fd.h"
#include "text/cp437.h"
#include "text/shown.h"

namespace velmox {

void Console::SetColours(int foreground, int background) {
  Settle();
  colours_.foreground = static_cast<std::uint8_t>(foreground & 15);
  colours_.background = static_cast<std::uint8_t>(background & 7);
}

void Console::NewRow() {
  backend_.EndRow();
  column_ = 1;
  row_full_ = false;
}

void Console::PutChar(unsigned char byte, CellKind kind) {
  if (row_full_) NewRow();
  backend_.Put(column_, byte, kind, colours_);
  if (column_ == kWidth) {
    row_full_ = true;
  } else {
    ++column_;
  }
}

void Console::Write(std::string_view piece, TextKind kind) {
  Settle();
  if (piece.empty()) return;
  std::size_t room = row_full_ ? 0 : static_cast<std::size_t>(kWidth + 1 - column_);
  if (piece.size() > room && (row_full_ || column_ != 1)) NewRow();
  if (kind == TextKind::kOwn) {
    for (char c : piece) PutChar(static_cast<unsigned char>(c), CellKind::kGlyph);
  } else {
    std::vector<ByteShown> how = HowBytesShow(piece);
    CellKind control = kind == TextKind::kForeign ? CellKind::kEscaped : CellKind::kGlyphOnTerminal;
    for (std::size_t i = 0; i < piece.size(); ++i) {
      CellKind cell = how[i] == ByteShown::kAsIs    ? CellKind::kAsIs
                      : how[i] == ByteShown::kGlyph ? CellKind::kGlyphOnTerminal
                                                    : control;
      PutChar(static_cast<unsigned char>(piece[i]), cell);
    }
  }
  backend_.Flush();
}

void Console::LineBreak() {
  Settle();
  NewRow();
  backend_.Flush();
}

int Console::Column() {
  Settle();
  if (row_full_) NewRow();
  return column_;
}

void Console::SetColumn(int column) {
  Settle();
  column_ = column < 1 ? 1 : column > kWidth ? kWidth : column;
  row_full_ = false;
}

void Console::HideCursor() {
  Settle();
  if (!cursor_hidden_) backend_.HideCursor();
  cursor_hidden_ = true;
}

void Console::Bell() {
  Settle();
  backend_.Bell();
  backend_.Flush();
}

bool Console::AtColumnOne() {
  Settle();
  return column_ == 1 && !row_full_;
}

void Console::DrawSpin() {
  const SpinnerState& spinner = *spinner_;
  spinner_ = nullptr;
  SetColumn(spinner.SpinCol);
  HideCursor();
  PutChar(static_cast<unsigned char>(spinner.Glyph()), CellKind::kGlyph);
}

void Console::SpinTick() {
  if (backend_.SpinnerDue(spin_countdown_)) {
    DrawSpin();
    backend_.Flush();
  }
}

void Console::Finish() {
  Settle();
  if (cursor_hidden_) backend_.ShowCursor();
  cursor_hidden_ = false;
  backend_.Flush();
}

void TranscriptBackend::Clear() { row_.fill(Cell{' ', CellKind::kAsIs}); }

void TranscriptBackend::Put(int column, unsigned char byte, CellKind kind, Colours) {
  row_[static_cast<std::size_t>(column - 1)] = Cell{byte, kind};
}

void TranscriptBackend::WriteRow() {
  std::size_t used = row_.size();
  while (used > 0 && row_[used - 1].byte == ' ') --used;
  std::string line;
  for (std::size_t i = 0; i < used; ++i) {
    CellKind kind = row_[i].kind;
    if (kind == CellKind::kGlyph || (on_terminal_ && kind != CellKind::kAsIs)) {
      AppendCp437AsUtf8(row_[i].byte, line);
    } else if (kind == CellKind::kEscaped) {
      AppendHexEscape(row_[i].byte, line);
    } else {
      line += static_cast<char>(row_[i].byte);
    }
  }
  line += '\n';
  if (held_ != nullptr) {
    *held_ += line;
  } else {
    WriteAll(fd_, line);  // a console that is gone cannot be told so
  }
  Clear();
}

void TranscriptBackend::EndRow() { WriteRow(); }

}  // namespace velmox
