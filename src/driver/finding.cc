#include "driver/finding.h"

#include "text/shown.h"

namespace velmox {

std::string EscapeControlBytes(std::string_view text) { return EscapedControls(text); }

std::string FormatFinding(const Finding& finding) {
  std::string where = finding.file + (finding.line > 0 ? ":" + std::to_string(finding.line) : "");
  return EscapeControlBytes(where) + ": " + (finding.severity == Finding::Severity::kError ? "error" : "warning") +
         ": " + EscapeControlBytes(finding.message);
}

}  // namespace velmox
