// Code page 437, the character set of the BBS's screens and of every text file
// Velmox reads and writes.
#ifndef VELMOX_TEXT_CP437_H_
#define VELMOX_TEXT_CP437_H_

#include <string>

namespace velmox {

// Appends the UTF-8 form of the character that a code page 437 byte shows on
// a PC screen (bytes 0x01-0x1F and 0x7F as their glyphs, 0x00 as U+0000).
void AppendCp437AsUtf8(unsigned char byte, std::string& out);

}  // namespace velmox

#endif  // VELMOX_TEXT_CP437_H_
