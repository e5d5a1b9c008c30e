// The characters HTML gives a meaning, written as its entities: one rule for
// every page Velmox writes.
#ifndef VELMOX_TEXT_HTML_ESCAPE_H_
#define VELMOX_TEXT_HTML_ESCAPE_H_

#include <string>
#include <string_view>

namespace velmox {

// Appends the entity of `c` when it is one of & < > " ' and tells whether it
// was; any other character is left to the caller.
bool AppendHtmlEntity(char c, std::string& out);

// A UTF-8 text with those characters escaped, for an element's text or an
// attribute's value.
std::string HtmlEscaped(std::string_view utf8);

}  // namespace velmox

#endif  // VELMOX_TEXT_HTML_ESCAPE_H_
