// How a text that velmox did not write itself (a path from the INI file, a
// program's name, a file name of another account) is shown, so that nothing
// of it reaches a terminal or a mail as a command.
//
// Control bytes are 0x00-0x1F and 0x7F, the C1 characters U+0080-U+009F of
// UTF-8 (both their bytes), and the bytes 0x80-0x9F that are not part of a
// valid UTF-8 character.  On a terminal they show as their code page 437
// glyphs, as the PC console showed them; a text that is not valid UTF-8 shows
// wholly in code page 437 glyphs, as the DOS program showed it.  Elsewhere a
// control byte is written as \xHH.
#ifndef VELMOX_TEXT_SHOWN_H_
#define VELMOX_TEXT_SHOWN_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmox {

enum class ByteShown : std::uint8_t {
  kAsIs,     // the byte itself
  kGlyph,    // on a terminal its code page 437 glyph: a text not valid UTF-8
  kControl,  // a control byte: a glyph on a terminal, \xHH elsewhere
};

// How each byte of a text is shown.
std::vector<ByteShown> HowBytesShow(std::string_view text);

// Whether a text is valid UTF-8 (ASCII included).
bool IsValidUtf8(std::string_view text);

// The text as a terminal shows it: control bytes, and every byte of a text
// that is not valid UTF-8 from 0x80 up, as code page 437 glyphs in UTF-8.
std::string ForTerminal(std::string_view text);
// The text with its control bytes written as \xHH, the rest unchanged.
std::string EscapedControls(std::string_view text);
// One of the two, for where the text goes.
inline std::string Shown(std::string_view text, bool on_terminal) {
  return on_terminal ? ForTerminal(text) : EscapedControls(text);
}
// A name as it can be pasted into a shell: as it is when it holds only
// letters, digits and ._/-+,:@, else in single quotes.
std::string ForShell(std::string_view name);
// "\xHH" for one byte.
void AppendHexEscape(unsigned char byte, std::string& out);

}  // namespace velmox

#endif  // VELMOX_TEXT_SHOWN_H_
