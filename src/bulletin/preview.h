// How a caller of the BBS sees a bulletin: @X codes set the colours of what
// follows, CR LF ends a line, and every other byte is a code page 437
// character.  Shown on a sysop's terminal (ANSI colours, UTF-8), as plain
// UTF-8 text, or as a web page.
#ifndef VELMOX_BULLETIN_PREVIEW_H_
#define VELMOX_BULLETIN_PREVIEW_H_

#include <string>
#include <string_view>

namespace velmox {

// What a bulletin holds, in order, as a caller's terminal reads it.
class BulletinReader {
 public:
  virtual ~BulletinReader() = default;
  // "@X" and two colour digits (either case): background, then foreground.
  virtual void Colours(int foreground, int background) = 0;
  virtual void Character(unsigned char byte) = 0;
  virtual void LineEnd() = 0;
};

// Any bytes: an incomplete or invalid @X code is read as text; "@CLS@" (the
// BBS's clear-screen code) is no text at all.
void ReadBulletin(std::string_view bulletin, BulletinReader& reader);

// For a terminal: ANSI colours (background digits 8 to F as bright
// backgrounds), glyphs in UTF-8; the colours are reset at the end.
std::string PreviewBulletin(std::string_view bulletin);

// For a file, a pipe or a terminal without colours: the same glyphs and
// lines, without any escape sequence.  Each line ends with LF.
std::string PlainBulletin(std::string_view bulletin);

}  // namespace velmox

#endif  // VELMOX_BULLETIN_PREVIEW_H_
