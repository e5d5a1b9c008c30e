#include "bulletin/preview.h"

#include "platform/ansi.h"
#include "text/cp437.h"

namespace velmox {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string PreviewBulletin(std::string_view bulletin) {
  std::string out;
  std::string colours;  // the code in force
  out.reserve(bulletin.size() * 2);
  for (std::size_t i = 0; i < bulletin.size(); ++i) {
    char c = bulletin[i];
    if (c == '@' && i + 3 < bulletin.size() && bulletin[i + 1] == 'X') {
      int background = HexDigit(bulletin[i + 2]);
      int foreground = HexDigit(bulletin[i + 3]);
      if (background >= 0 && foreground >= 0) {
        colours = AnsiColours(foreground, background);
        out += colours;
        i += 3;
        continue;
      }
    }
    if (c == '\r' && i + 1 < bulletin.size() && bulletin[i + 1] == '\n') {
      // The colours stop at the end of the line, so that the terminal does
      // not paint the rest of it, and go on in the next.
      out += colours.empty() ? "\n" : std::string(kAnsiReset) + "\n" + colours;
      ++i;
      continue;
    }
    AppendCp437AsUtf8(static_cast<unsigned char>(c), out);
  }
  out += kAnsiReset;
  out += '\n';
  return out;
}

}  // namespace velmox
