// Where a report's text goes: gathered in pieces and handed on, so that a
// report of many periods is never held whole.
#ifndef VELMOX_REPORT_OUTPUT_H_
#define VELMOX_REPORT_OUTPUT_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace velmox {

class ReportOutput {
 public:
  static constexpr std::size_t kPiece = 64 * 1024;

  explicit ReportOutput(std::function<void(std::string_view)> write) : write_(std::move(write)) {}
  ReportOutput(const ReportOutput&) = delete;
  ReportOutput& operator=(const ReportOutput&) = delete;

  ReportOutput& operator<<(std::string_view text) {
    buffer_ += text;
    if (buffer_.size() >= kPiece) Flush();
    return *this;
  }
  ReportOutput& operator<<(char c) { return *this << std::string_view(&c, 1); }
  ReportOutput& operator<<(std::int64_t number) { return *this << std::string_view(std::to_string(number)); }
  ReportOutput& operator<<(std::uint64_t number) { return *this << std::string_view(std::to_string(number)); }

  // Hands on what is gathered; a report calls it at its end.
  void Flush() {
    if (!buffer_.empty()) write_(buffer_);
    buffer_.clear();
  }

 private:
  std::function<void(std::string_view)> write_;
  std::string buffer_;
};

// A text of the log or the INI file (code page 437) as UTF-8, each control
// byte as the glyph the PC shows for it, so that none reaches a terminal, a
// page or a script as a command.
std::string ShownText(std::string_view cp437);

}  // namespace velmox

#endif  // VELMOX_REPORT_OUTPUT_H_
