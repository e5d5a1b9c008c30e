// The condensed log: four comment lines, then one 37-column line per mail run
//   > DD-MM-YY HH:MM HUB      IMPOR EXPOR
// which the log scan reads back as a finished run.
#ifndef VELMOX_LOG_CONDENSED_LOG_H_
#define VELMOX_LOG_CONDENSED_LOG_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "log/mail_run.h"
#include "platform/file_system.h"

namespace velmox {

// One condensed line without its line end.  Each count fills exactly five
// columns: right-aligned after a space or a minus sign; 10000 and up as five
// digits, below -9999 as -9999.
void AppendCondensedLine(const MailRun& run, std::string& out);

// The same line written at `out`, which has room for it; gives its length.
// Most lines have fields of the usual widths and are kCondensedLineLength
// long.
std::size_t WriteCondensedLine(const MailRun& run, char* out);
inline constexpr std::size_t kCondensedLineLength = 37;

// Writes the condensed log through a buffer.
class CondensedLogWriter {
 public:
  explicit CondensedLogWriter(WritableFile& file);
  void WriteHeader(std::string_view version);
  void WriteRun(const MailRun& run);

  // A point in what has been written, to go back to.
  struct Mark {
    std::uint64_t bytes = 0;
    std::uint64_t runs = 0;
  };
  Mark Here() const { return Mark{flushed_ + size_, runs_}; }
  // Drops every line written since `mark`.
  void DiscardFrom(Mark mark);
  // How many condensed lines the file holds.
  std::uint64_t runs() const { return runs_; }

  // Everything written so far reaches the file.
  void Flush();
  // Everything written reaches the file, which is then closed.
  void Close();

 private:
  static constexpr std::size_t kBufferSize = 64 * 1024;
  void Append(std::string_view text);

  WritableFile& file_;
  std::unique_ptr<char[]> buffer_;  // kBufferSize bytes, of which size_ are written
  std::size_t size_ = 0;
  std::uint64_t flushed_ = 0;  // bytes already in the file
  std::uint64_t runs_ = 0;
};

}  // namespace velmox

#endif  // VELMOX_LOG_CONDENSED_LOG_H_
