#include "bulletin/preview.h"

#include "platform/ansi.h"
#include "text/cp437.h"
#include "text/text.h"

namespace velmox {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

class AnsiPreview : public BulletinReader {
 public:
  AnsiPreview(std::size_t size, bool colours) : colours_shown_(colours) { out_.reserve(size * 2); }
  void Colours(int foreground, int background) override {
    if (!colours_shown_) return;
    colours_ = AnsiColours(foreground, background);
    out_ += colours_;
  }
  // A NUL is a blank cell on the caller's screen; as a byte it would reach
  // the terminal or the file raw.
  void Character(unsigned char byte) override {
    if (byte == 0) {
      out_ += ' ';
    } else {
      AppendCp437AsUtf8(byte, out_);
    }
  }
  void LineEnd() override {
    // The colours stop at the end of the line, so that the terminal does not
    // paint the rest of it, and go on in the next.
    out_ += colours_.empty() ? "\n" : std::string(kAnsiReset) + "\n" + colours_;
  }
  std::string Finish() {
    if (colours_shown_) out_ += kAnsiReset;
    out_ += '\n';
    return std::move(out_);
  }

 private:
  const bool colours_shown_;
  std::string out_;
  std::string colours_;  // the code in force
};

// "@CLS@" (either case): the BBS clears the caller's screen there.  It is no
// text and takes no column; a preview does not clear the sysop's screen.
bool ClearsScreenAt(std::string_view bulletin, std::size_t i) {
  return StartsWithCaseBlind(bulletin.substr(i), "@CLS@");
}

}  // namespace

void ReadBulletin(std::string_view bulletin, BulletinReader& reader) {
  for (std::size_t i = 0; i < bulletin.size(); ++i) {
    char c = bulletin[i];
    if (c == '@' && ClearsScreenAt(bulletin, i)) {
      i += 4;
      continue;
    }
    if (c == '@' && i + 3 < bulletin.size() && bulletin[i + 1] == 'X') {
      int background = HexDigit(bulletin[i + 2]);
      int foreground = HexDigit(bulletin[i + 3]);
      if (background >= 0 && foreground >= 0) {
        reader.Colours(foreground, background);
        i += 3;
        continue;
      }
    }
    if (c == '\r' && i + 1 < bulletin.size() && bulletin[i + 1] == '\n') {
      reader.LineEnd();
      ++i;
      continue;
    }
    reader.Character(static_cast<unsigned char>(c));
  }
}

std::string PreviewBulletin(std::string_view bulletin) {
  AnsiPreview preview(bulletin.size(), true);
  ReadBulletin(bulletin, preview);
  return preview.Finish();
}

std::string PlainBulletin(std::string_view bulletin) {
  AnsiPreview preview(bulletin.size(), false);
  ReadBulletin(bulletin, preview);
  return preview.Finish();
}

}  // namespace velmox
