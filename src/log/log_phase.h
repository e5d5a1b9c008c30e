// The log phase of a run: the log is read once while the condensed log is
// written beside it, and the condensed log may then take the log's place.
#ifndef VELMOX_LOG_LOG_PHASE_H_
#define VELMOX_LOG_LOG_PHASE_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "config/settings.h"
#include "log/run_table.h"
#include "platform/atomic_file.h"
#include "platform/file_system.h"
#include "platform/progress.h"

namespace velmox {

struct ScannedLog {
  // The log as it was scanned, and the condensed log, both still open: the
  // replacement reads the very file that was scanned and writes on into the
  // very file that was created.
  std::unique_ptr<ReadableFile> log;
  FileId log_id;
  std::unique_ptr<WritableFile> condensed;

  // How much of the log the scan took in: what lies beyond it reached the log
  // after the scan and is carried over when the log is replaced.
  std::uint64_t length = 0;
  // Where the text ended: at the log's end then, or at a 0x1A.  Bytes behind
  // a 0x1A are not carried over.
  std::uint64_t text_end = 0;
  // The run still open at the end of the text is kept as the log's own bytes
  // from its first header line to text_end, after the condensed lines.
  std::optional<std::uint64_t> open_run_start;
  // How many condensed lines the condensed log holds.
  std::uint64_t condensed_runs = 0;

  // Whether the condensed log keeps anything of the log; if not, replacing
  // the log would only delete it.
  bool HoldsRuns() const { return condensed_runs > 0 || open_run_start.has_value(); }
};

// Opens the log, creates the condensed log `tmp_file` with its header (never
// one of `kept`), scans the log into `table` and the condensed log.
ScannedLog AnalyseLog(FileSystem& fs, const Settings& settings, const std::string& tmp_file, std::string_view version,
                      RunTable& table, Progress& progress, const KeptFiles& kept);

// Deletes the condensed log: the log stays as it is.
void DiscardCondensedLog(FileSystem& fs, ScannedLog& scanned);

// Puts the condensed log in the place of the log, which lies at `log_file`
// (its real path; `shown` is its name in messages), without ever leaving it
// missing or partial: the open run's lines and the bytes appended to the log
// since the scan are added to the condensed log, which gets the log's owner,
// group, mode and extended attributes, is flushed to disk and renamed over
// the log (or, when the two lie on different file systems, copied beside the
// log first); what reaches the old log meanwhile is added to the new one, or
// kept in `<log>.velmox-rescue`.  Nothing is replaced when the log is no
// longer the file that was scanned.  A condensed log that keeps nothing of
// the log is deleted instead and the log left as it is; gives whether the
// log was replaced.
bool ReplaceLog(FileSystem& fs, const std::string& shown, const std::string& log_file, ScannedLog& scanned,
                const KeptFiles& kept);

// Added to the log's name for bytes that could not be added to the new log.
inline constexpr char kRescueSuffix[] = ".velmox-rescue";

}  // namespace velmox

#endif  // VELMOX_LOG_LOG_PHASE_H_
