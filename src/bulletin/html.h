// A bulletin as a web page: one self-contained HTML5 page (no script, no other
// file), the bulletin as a grid of 80 columns in a monospace font, code page
// 437 characters as their Unicode equivalents, the 16 PC colours as CSS
// classes f0-f15 (foreground) and b0-b15 (background, 8 to 15 bright, as
// velmox-view shows them).
#ifndef VELMOX_BULLETIN_HTML_H_
#define VELMOX_BULLETIN_HTML_H_

#include <string>
#include <string_view>

namespace velmox {

// The page; `title` (UTF-8) is its title.  The page is valid UTF-8 whatever
// bytes `title` holds: each byte that is not part of a well-formed UTF-8
// character shows as U+FFFD, a control character as a space.
std::string BulletinAsHtml(std::string_view bulletin, std::string_view title);

// The style sheet the page holds, for a site that makes its own page.
std::string BulletinStyleSheet();

// The title text of a bulletin Velmox wrote, in UTF-8: what its title bar
// frames.  Empty when there is none.
std::string BulletinTitle(std::string_view bulletin);

}  // namespace velmox

#endif  // VELMOX_BULLETIN_HTML_H_
