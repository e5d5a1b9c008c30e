// The log phase of a run: the log is read once while the condensed log is
// written beside it, and the condensed log may then take the log's place.
#ifndef VELMOX_LOG_LOG_PHASE_H_
#define VELMOX_LOG_LOG_PHASE_H_

#include <cstdint>
#include <optional>
#include <string>

#include "config/settings.h"
#include "log/run_table.h"
#include "platform/file_system.h"
#include "platform/progress.h"

namespace velmox {

struct ScannedLog {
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

// Opens the log, creates the condensed log `tmp_file` with its header, scans
// the log into `table` and the condensed log, and closes both.
ScannedLog AnalyseLog(FileSystem& fs, const Settings& settings, const std::string& tmp_file, std::string_view version,
                      RunTable& table, Progress& progress);

// Puts the condensed log in the log's place without ever leaving the log
// missing or partial: the open run's lines and the bytes appended to the log
// since the scan are added to the condensed log, which is flushed to disk and
// renamed over the log (or, when the two lie on different file systems,
// copied beside the log first); what reaches the old log meanwhile is added
// to the new one.  A condensed log that keeps nothing of the log is deleted
// instead and the log left as it is; gives whether the log was replaced.
bool ReplaceLog(FileSystem& fs, const std::string& log_file, const std::string& tmp_file, const ScannedLog& scanned);

}  // namespace velmox

#endif  // VELMOX_LOG_LOG_PHASE_H_
