// How a caller of the BBS sees a bulletin, for a sysop's terminal: @X codes
// become ANSI colours, code page 437 bytes their Unicode glyphs in UTF-8, and
// CR LF the end of a line.
#ifndef VELMOX_BULLETIN_PREVIEW_H_
#define VELMOX_BULLETIN_PREVIEW_H_

#include <string>
#include <string_view>

namespace velmox {

// Any bytes: an incomplete or invalid @X code is shown as text.  The colours
// are reset at the end.
std::string PreviewBulletin(std::string_view bulletin);

}  // namespace velmox

#endif  // VELMOX_BULLETIN_PREVIEW_H_
