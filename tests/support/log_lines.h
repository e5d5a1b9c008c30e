// Log lines as the BBS writes them, for the log tests.
#ifndef VELMOX_TESTS_SUPPORT_LOG_LINES_H_
#define VELMOX_TESTS_SUPPORT_LOG_LINES_H_

#include <string>
#include <vector>

namespace velmox::test {

// Date at columns 1-8, time at 10-14, the hub from column 43.
inline std::string Header(const std::string& date, const std::string& time, const std::string& hub,
                          bool exporting = false) {
  std::string text = exporting ? "Exporting mail for" : "Importing mail from";
  return date + " " + time + " " + text + std::string(27 - text.size(), ' ') + hub;
}

// A detail line with its count right-aligned at columns 65-68.
inline std::string Detail(const std::string& count, const std::string& tail = "  msgs") {
  std::string line = "  Tossed packet 0000A1B2.PKT to area NET.MAIL";
  line.resize(64, ' ');
  return line + std::string(4 - count.size(), ' ') + count + tail;
}

inline std::string Log(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

}  // namespace velmox::test

#endif  // VELMOX_TESTS_SUPPORT_LOG_LINES_H_
