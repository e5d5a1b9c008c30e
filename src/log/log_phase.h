// The log phase of a run: the log is read once while the condensed log is
// written beside it, and the condensed log may then take the log's place.
#ifndef VELMOX_LOG_LOG_PHASE_H_
#define VELMOX_LOG_LOG_PHASE_H_

#include <cstdint>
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
};

// Opens the log, creates the condensed log `tmp_file` with its header, scans
// the log into `table` and the condensed log, and closes both.
ScannedLog AnalyseLog(FileSystem& fs, const Settings& settings, const std::string& tmp_file, std::string_view version,
                      RunTable& table, Progress& progress);

// Puts the condensed log in the log's place without ever leaving the log
// missing or partial: bytes appended to the log since the scan are added to
// the condensed log, which is flushed to disk and renamed over the log (or,
// when the two lie on different file systems, copied beside the log first).
void ReplaceLog(FileSystem& fs, const std::string& log_file, const std::string& tmp_file, const ScannedLog& scanned);

}  // namespace velmox

#endif  // VELMOX_LOG_LOG_PHASE_H_
