#include "bulletin/html.h"

#include <vector>

#include "bulletin/preview.h"
#include "text/cp437.h"
#include "text/html_escape.h"

namespace velmox {

namespace {

// The 16 colours of the PC text palette.
constexpr const char* kPalette[16] = {"#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa",
                                      "#aa5500", "#aaaaaa", "#555555", "#5555ff", "#55ff55", "#55ffff",
                                      "#ff5555", "#ff55ff", "#ffff55", "#ffffff"};
constexpr int kColumns = 80;

void AppendEscaped(unsigned char byte, std::string& out) {
  if (AppendHtmlEntity(static_cast<char>(byte), out)) return;
  if (byte == '\0') {
    out += ' ';  // a NUL shows as an empty cell
  } else {
    AppendCp437AsUtf8(byte, out);
  }
}

// The length of the well-formed UTF-8 sequence that starts `text` (no
// overlong form, no surrogate, nothing past U+10FFFF), or 0.
std::size_t Utf8SequenceLength(std::string_view text) {
  unsigned char lead = static_cast<unsigned char>(text[0]);
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    unsigned char byte = static_cast<unsigned char>(text[i]);
    if (byte < (i == 1 ? low : 0x80) || byte > (i == 1 ? high : 0xBF)) return 0;
  }
  return length;
}

// The page's title, meant as UTF-8 but given as any bytes: the characters
// HTML gives a meaning escaped, a control character a space (a title is one
// line), and each byte that is not part of a well-formed UTF-8 character
// U+FFFD, so that the page stays valid UTF-8.
std::string EscapedUtf8(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = Utf8SequenceLength(text.substr(i));
    unsigned char byte = static_cast<unsigned char>(text[i]);
    if (length == 0) {
      out += "\uFFFD";
      length = 1;
    } else if (byte < 0x20 || byte == 0x7F) {
      out += ' ';
    } else if (length == 1) {
      AppendEscaped(byte, out);
    } else {
      out.append(text, i, length);
    }
    i += length;
  }
  return out;
}

// The characters of the first line that holds a horizontal box line.
class TitleFinder : public BulletinReader {
 public:
  void Colours(int, int) override {}
  void Character(unsigned char byte) override {
    if (!found_) line_ += static_cast<char>(byte);
  }
  void LineEnd() override {
    if (!found_ && line_.find('\xC4') != std::string::npos) found_ = true;
    if (!found_) line_.clear();
  }
  std::string Title() {
    LineEnd();
    if (!found_) return "";
    // What FirstLine put before the bar is not part of it.
    std::size_t first = line_.find_first_not_of(" \xC4", line_.find('\xC4'));
    if (first == std::string::npos) return "";
    std::size_t last = line_.find_last_not_of(" \xC4");
    std::string utf8;
    for (char c : line_.substr(first, last - first + 1)) AppendCp437AsUtf8(static_cast<unsigned char>(c), utf8);
    return utf8;
  }

 private:
  std::string line_;
  bool found_ = false;
};

// The rows of an 80-column screen: a line longer than that goes on in the
// next row, as on a caller's screen.
class HtmlPage : public BulletinReader {
 public:
  void Colours(int foreground, int background) override {
    foreground_ = foreground;
    background_ = background;
  }
  void Character(unsigned char byte) override {
    if (columns_ == kColumns) NewRow();
    if (!in_span_ || span_foreground_ != foreground_ || span_background_ != background_) {
      CloseSpan();
      row_ += "<span class=\"f" + std::to_string(foreground_) + " b" + std::to_string(background_) + "\">";
      in_span_ = true;
      span_foreground_ = foreground_;
      span_background_ = background_;
    }
    AppendEscaped(byte, row_);
    ++columns_;
  }
  void LineEnd() override { NewRow(); }

  std::string Rows() {
    if (!row_.empty() || columns_ > 0) NewRow();
    return std::move(rows_);
  }

 private:
  void CloseSpan() {
    if (in_span_) row_ += "</span>";
    in_span_ = false;
  }
  void NewRow() {
    CloseSpan();
    rows_ += "<div>" + row_ + "</div>\n";
    row_.clear();
    columns_ = 0;
  }

  std::string rows_, row_;
  int columns_ = 0;
  int foreground_ = 7, background_ = 0;  // the screen's colours before any code
  bool in_span_ = false;
  int span_foreground_ = 0, span_background_ = 0;
};

}  // namespace

std::string BulletinStyleSheet() {
  std::string css =
      "/* A bulletin as a caller of the BBS sees it: 80 columns of code page 437\n"
      "   characters in the 16 PC colours (f: foreground, b: background). */\n"
      ".velmox-bulletin {\n"
      "  display: inline-block;\n"
      "  font-family: \"DejaVu Sans Mono\", \"Liberation Mono\", \"Noto Sans Mono\", monospace;\n"
      "  font-size: 16px;\n"
      "  line-height: normal;\n"

      "  color: #aaaaaa;\n"
      "  background: #000000;\n"
      "}\n"
      "/* Each row one cell high, the font's own line height (which its block and\n"
      "   box characters fill, so that they join up from row to row), and 80\n"
      "   cells wide. */\n"
      ".velmox-bulletin > div { width: 80ch; overflow: hidden; white-space: pre; }\n";
  for (int i = 0; i < 16; ++i) css += ".velmox-bulletin .f" + std::to_string(i) + " { color: " + kPalette[i] + "; }\n";
  for (int i = 0; i < 16; ++i) {
    css += ".velmox-bulletin .b" + std::to_string(i) + " { background: " + kPalette[i] + "; }\n";
  }
  return css;
}

std::string BulletinAsHtml(std::string_view bulletin, std::string_view title) {
  HtmlPage page;
  ReadBulletin(bulletin, page);
  // On a phone the page is as wide as the screen, and the 80 columns (about
  // 48.2em of a monospace font) shrink to fit it instead of scrolling sideways.
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
         EscapedUtf8(title) + "</title>\n<style>\nbody { margin: 1em; background: #000000; }\n" + BulletinStyleSheet() +
         "@media (max-width: 820px) {\n  body { margin: 1vw; }\n  .velmox-bulletin { font-size: 1.9vw; }\n}\n" +
         "</style>\n</head>\n<body>\n<div class=\"velmox-bulletin\">\n" + page.Rows() + "</div>\n</body>\n</html>\n";
}

std::string BulletinTitle(std::string_view bulletin) {
  TitleFinder finder;
  ReadBulletin(bulletin, finder);
  return finder.Title();
}

}  // namespace velmox
