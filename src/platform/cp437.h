// Code page 437, the character set of the BBS's screens and of every text file
// Velmox reads and writes.
#ifndef VELMOX_PLATFORM_CP437_H_
#define VELMOX_PLATFORM_CP437_H_

#include <string>
#include <string_view>

namespace velmox {

// The Unicode character that a code page 437 byte shows on a PC screen
// (bytes 0x01-0x1F and 0x7F as their glyphs, 0x00 as U+0000).
char32_t Cp437ToUnicode(unsigned char byte);

// Appends the UTF-8 form of one code page 437 byte.
void AppendCp437AsUtf8(unsigned char byte, std::string& out);

// The UTF-8 form of a text of code page 437 bytes.
std::string Cp437ToUtf8(std::string_view text);

}  // namespace velmox

#endif  // VELMOX_PLATFORM_CP437_H_
