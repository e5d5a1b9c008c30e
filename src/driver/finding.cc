#include "driver/finding.h"

namespace velmox {

std::string EscapeControlBytes(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string shown;
  shown.reserve(text.size());
  for (char c : text) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 0xF];
    } else {
      shown += c;
    }
  }
  return shown;
}

std::string FormatFinding(const Finding& finding) {
  std::string where = finding.file + (finding.line > 0 ? ":" + std::to_string(finding.line) : "");
  return EscapeControlBytes(where) + ": " + (finding.severity == Finding::Severity::kError ? "error" : "warning") +
         ": " + EscapeControlBytes(finding.message);
}

}  // namespace velmox
