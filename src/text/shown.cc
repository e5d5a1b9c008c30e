#include "text/shown.h"

#include <algorithm>

#include "text/cp437.h"

namespace velmox {

namespace {

// The length of the valid UTF-8 character at `i`, or 0.
std::size_t Utf8Length(std::string_view text, std::size_t i) {
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char c = at(i);
  if (c < 0x80) return 1;
  std::size_t length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
  if (length == 0 || i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((at(i + k) & 0xC0) != 0x80) return 0;
  }
  // No overlong form, no surrogate, nothing above U+10FFFF.
  unsigned char second = at(i + 1);
  if ((c == 0xE0 && second < 0xA0) || (c == 0xED && second > 0x9F) || (c == 0xF0 && second < 0x90) ||
      (c == 0xF4 && second > 0x8F)) {
    return 0;
  }
  return length;
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = Utf8Length(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::vector<ByteShown> HowBytesShow(std::string_view text) {
  std::vector<ByteShown> shown(text.size(), ByteShown::kAsIs);
  bool valid = IsValidUtf8(text);
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t length = Utf8Length(text, i);
    if (c < 0x20 || c == 0x7F) {
      shown[i] = ByteShown::kControl;
    } else if (length == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      shown[i] = shown[i + 1] = ByteShown::kControl;  // a C1 character
    } else if (length == 0) {
      shown[i] = c <= 0x9F ? ByteShown::kControl : ByteShown::kGlyph;
    } else if (!valid) {
      for (std::size_t k = i; k < i + length; ++k) {
        if (static_cast<unsigned char>(text[k]) >= 0x80) shown[k] = ByteShown::kGlyph;
      }
    }
    i += length == 0 ? 1 : length;
  }
  return shown;
}

void AppendHexEscape(unsigned char byte, std::string& out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0xF];
}

std::string ForTerminal(std::string_view text) {
  std::vector<ByteShown> how = HowBytesShow(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char byte = static_cast<unsigned char>(text[i]);
    if (how[i] == ByteShown::kAsIs) {
      out += text[i];
    } else {
      AppendCp437AsUtf8(byte, out);
    }
  }
  return out;
}

std::string EscapedControls(std::string_view text) {
  std::vector<ByteShown> how = HowBytesShow(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (how[i] == ByteShown::kControl) {
      AppendHexEscape(static_cast<unsigned char>(text[i]), out);
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string ForShell(std::string_view name) {
  bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("._/-+,:@").find(c) != std::string_view::npos;
  });
  if (plain) return std::string(name);
  std::string quoted = "'";
  for (char c : name) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace velmox
