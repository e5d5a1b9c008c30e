// The condensed log: four comment lines, then one 37-column line per mail run
//   > DD-MM-YY HH:MM HUB      IMPOR EXPOR
// which the log scan reads back as a finished run.
#ifndef VELMOX_LOG_CONDENSED_LOG_H_
#define VELMOX_LOG_CONDENSED_LOG_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "log/mail_run.h"
#include "platform/file_system.h"

namespace velmox {

// The fields of a condensed line, columns counted from 1; the writer puts
// them there and the reader takes them from there.
struct CondensedField {
  std::size_t first, last;
  constexpr std::size_t width() const { return last - first + 1; }
};
inline constexpr std::size_t kCondensedLead = 2;  // "> "
inline constexpr CondensedField kCondensedDate{3, 10};
inline constexpr CondensedField kCondensedTime{12, 16};
inline constexpr CondensedField kCondensedHub{18, 25};
inline constexpr CondensedField kCondensedImported{27, 31};
inline constexpr CondensedField kCondensedExported{33, 37};
inline constexpr std::size_t kCondensedLineLength = kCondensedExported.last;

// The length of the run's condensed line: the pieces are put one after
// another, the date and the time as long as they are, the hub filled out to
// its field.  A run from a log line has the usual widths, and its line
// kCondensedLineLength characters.
inline std::size_t CondensedLineLength(const MailRun& run) {
  constexpr std::size_t kCountWidth = kCondensedImported.width();
  return kCondensedLead + run.date.size() + 1 + run.time.size() + 1 +
         (run.hub.size() > kCondensedHub.width() ? run.hub.size() : kCondensedHub.width()) + 1 + kCountWidth + 1 +
         kCountWidth;
}

// Writes the run's condensed line, without its line end, at `out`, which has
// room for CondensedLineLength(run) characters; gives that length.  Each
// count fills exactly five columns: right-aligned after a space or a minus
// sign; 10000 and up as five digits, below -9999 as -9999.
std::size_t WriteCondensedLine(const MailRun& run, char* out);
void AppendCondensedLine(const MailRun& run, std::string& out);

// The run a condensed line (one that begins with ">") holds: its fields as
// texts (views into `line`) and its counts as numbers.  Whatever follows the
// last field is no part of it.
MailRun ReadCondensedLine(std::string_view line);

// Writes the condensed log through a buffer.  A condensed log that is not
// `kept` (the log is not condensed: the file is only made and removed) gets
// nothing: no line is formatted or written, the runs are only counted.
class CondensedLogWriter {
 public:
  enum class Use { kKept, kNotKept };
  explicit CondensedLogWriter(WritableFile& file, Use use = Use::kKept);
  void WriteHeader(std::string_view version);
  void WriteRun(const MailRun& run) {
    ++runs_;
    if (buffer_) Put(run);
  }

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
  void Put(const MailRun& run);

  WritableFile& file_;
  std::unique_ptr<char[]> buffer_;  // kBufferSize bytes, of which size_ are written; none when not kept
  std::size_t size_ = 0;
  std::uint64_t flushed_ = 0;  // bytes already in the file
  std::uint64_t runs_ = 0;
};

}  // namespace velmox

#endif  // VELMOX_LOG_CONDENSED_LOG_H_
