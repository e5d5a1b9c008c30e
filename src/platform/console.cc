#include "platform/console.h"

#include "platform/fd.h"
#include "text/cp437.h"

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

void Console::PutChar(unsigned char byte, TextKind kind) {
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
  for (char c : piece) PutChar(static_cast<unsigned char>(c), kind);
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
  PutChar(static_cast<unsigned char>(spinner.Glyph()), TextKind::kOwn);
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

void TranscriptBackend::Clear() { row_.fill(Cell{' ', TextKind::kValue}); }

void TranscriptBackend::Put(int column, unsigned char byte, TextKind kind, Colours) {
  row_[static_cast<std::size_t>(column - 1)] = Cell{byte, kind};
}

void TranscriptBackend::WriteRow() {
  std::size_t used = row_.size();
  while (used > 0 && row_[used - 1].byte == ' ') --used;
  std::string line;
  for (std::size_t i = 0; i < used; ++i) {
    if (row_[i].kind == TextKind::kOwn) {
      AppendCp437AsUtf8(row_[i].byte, line);
    } else {
      line += static_cast<char>(row_[i].byte);
    }
  }
  line += '\n';
  WriteAll(fd_, line);  // a console that is gone cannot be told so
  Clear();
}

void TranscriptBackend::EndRow() { WriteRow(); }

}  // namespace velmox
