// Texts are code page 437 bytes.  Upper-casing and case-blind comparison touch
// only the letters a to z; trimming removes spaces (0x20) only.
#ifndef VELMOX_TEXT_TEXT_H_
#define VELMOX_TEXT_TEXT_H_

#include <string>
#include <string_view>

namespace velmox {

inline char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string UpperCase(std::string_view text);
std::string_view TrimSpaces(std::string_view text);
// Whether a text holds nothing but spaces (or nothing).
inline bool IsBlank(std::string_view text) {
  for (char c : text) {
    if (c != ' ') return false;
  }
  return true;
}
bool EqualsCaseBlind(std::string_view a, std::string_view b);
bool StartsWithCaseBlind(std::string_view text, std::string_view prefix);

// How many single-character edits (insert, delete, replace) turn one text
// into the other, letters compared case-blind: how near a typo is.
std::size_t EditDistanceCaseBlind(std::string_view a, std::string_view b);

// Columns `first` to `last` (counted from 1) of a text, as far as it reaches.
inline std::string_view Columns(std::string_view text, std::size_t first, std::size_t last) {
  if (text.size() < first) return {};
  return text.substr(first - 1, last - first + 1);
}

}  // namespace velmox

#endif  // VELMOX_TEXT_TEXT_H_
