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
#include "platform/file_record.h"
#include "platform/file_system.h"
#include "platform/progress.h"

namespace velmox {

// What the scan of the log found that the replacement needs.  The open log
// and the condensed log stay with their one owner (the run), which hands
// them to the scan and to the replacement: the replacement reads the very
// file that was scanned and writes on into the very file that was created.
struct ScannedLog {
  FileId log_id;

  // How much of the log the scan took in: what lies beyond it reached the log
  // after the scan and is carried over when the log is replaced.
  std::uint64_t length = 0;
  // Where the text ended: at the log's end then, or at a 0x1A.  Bytes behind
  // a 0x1A are not carried over.
  std::uint64_t text_end = 0;
  // The last bytes the scan read (kCheckedTail at most), which end at
  // tail_end: the log is replaced only while they are still there.
  std::string tail;
  std::uint64_t tail_end = 0;
  // The run still open at the end of the text is kept as the log's own bytes
  // from its first header line to text_end, after the condensed lines.
  std::optional<std::uint64_t> open_run_start;
  // How many condensed lines the condensed log holds.
  std::uint64_t condensed_runs = 0;

  // Whether the condensed log keeps anything of the log; if not, replacing
  // the log would only delete it.
  bool HoldsRuns() const { return condensed_runs > 0 || open_run_start.has_value(); }
};

// How much of the end of the scanned log must be unchanged for the log to be
// replaced.
inline constexpr std::size_t kCheckedTail = 64 * 1024;

// Scans `log`, the open log, from its start into `table` and `condensed`
// (the new condensed log), which it starts with its header.
ScannedLog AnalyseLog(const Settings& settings, ReadableFile& log, WritableFile& condensed, std::string_view version,
                      RunTable& table, Progress& progress);

// What became of the log.
struct LogOutcome {
  enum class Kind {
    kCondensed,      // the condensed log took its place
    kNothingToKeep,  // the scan found no run: the log is left as it is
    kHeldOpen,       // a program holds it open for writing: left as it is
  };
  Kind kind = Kind::kCondensed;
  OpenWriter writer;  // for kHeldOpen
};

// Puts the condensed log in the place of `log` without ever leaving it
// missing or partial, or leaves the log as it is and deletes the condensed
// log (a scan that found nothing to keep; a program that holds the log open
// for writing, which would go on writing into the replaced file).  The open
// run's lines are added to the condensed log, which gets the log's owner,
// group, mode and extended attributes and is flushed to disk; then the bytes
// the BBS appended since the scan are added and the rename follows at once,
// provided the log is still the scanned file, no shorter, with the scanned
// bytes' last kCheckedTail unchanged (otherwise: "cannot replace <log>: it
// changed while Velmox read it", and nothing is changed).  What reaches the
// old log in the moment before the rename is added to the new one, or kept
// in a new `<log>.velmox-rescue`.
// `open_log` is the log as it was scanned, `condensed` the condensed log the
// scan wrote.  Should the log lie on another file system than VELMOX.TMP, a
// copy made at `copy` beside it takes its place.
LogOutcome ReplaceLog(FileSystem& fs, const FileRecord& log, const FileRecord& copy, ReadableFile& open_log,
                      TemporaryFile& condensed, const ScannedLog& scanned);

// Deletes the condensed log: the log stays as it is.
void DiscardCondensedLog(TemporaryFile& condensed);

// Added to the log's name for bytes that could not be added to the new log;
// ".1", ".2", ... follow when that name is taken.
inline constexpr char kRescueSuffix[] = ".velmox-rescue";

}  // namespace velmox

#endif  // VELMOX_LOG_LOG_PHASE_H_
