// Code page 437, the character set of the BBS's screens and of every text file
// Velmox reads and writes.
#ifndef VELMOX_TEXT_CP437_H_
#define VELMOX_TEXT_CP437_H_

#include <string>
#include <string_view>

namespace velmox {

// Appends the UTF-8 form of the character that a code page 437 byte shows on
// a PC screen (bytes 0x01-0x1F and 0x7F as their glyphs, 0x00 as U+0000).
void AppendCp437AsUtf8(unsigned char byte, std::string& out);

// The code page 437 text as UTF-8, byte by byte.
std::string Cp437AsUtf8(std::string_view cp437);

// Whether `typed` is the UTF-8 spelling of the code page 437 name `cp437`
// (ASCII letters compared case-blind) though its bytes are not that name's:
// a hub token saved or typed in UTF-8 where the BBS writes code page 437.
bool IsUtf8SpellingOf(std::string_view typed, std::string_view cp437);

// What to say then: "'<name as UTF-8>' is written in code page 437 there, as
// the BBS writes it; this is its UTF-8 spelling (iconv -f UTF-8 -t CP437
// converts it)".
std::string Utf8SpellingHint(std::string_view cp437, std::string_view where);

}  // namespace velmox

#endif  // VELMOX_TEXT_CP437_H_
