// The log phase of a run: the log is read once while the condensed log is
// written beside it, and the condensed log may then take the log's place.
#ifndef VELMOX_LOG_LOG_PHASE_H_
#define VELMOX_LOG_LOG_PHASE_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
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
  // Whether a 0x1A ended the text: it and the bytes behind it, up to
  // `length`, are not kept in the condensed log.
  bool ended_at_ctrl_z = false;
  // The last bytes the scan read (kCheckedTail at most), which end at
  // tail_end: the log is replaced only while they are still there.
  std::string tail;
  std::uint64_t tail_end = 0;
  // The run still open at the end of the text is kept as the log's own bytes
  // from its first header line to text_end, after the condensed lines.
  std::optional<std::uint64_t> open_run_start;
  // How many condensed lines the condensed log holds.
  std::uint64_t condensed_runs = 0;
  // Whether the scan found anything to keep (a condensed line, or a run with
  // a hub open at the end), judged as if the last line were finished; if
  // not, replacing the log would only delete it.
  bool holds_runs = false;

  bool HoldsRuns() const { return holds_runs; }
};

// Whether the text's last line, whose bytes from its start to the end of the
// text end in `line_end` (its last three bytes, or all of them when fewer),
// is ended by a CR LF: only then can no byte the BBS adds still belong to it.
bool EndsWithLineEnd(std::string_view line_end);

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
    kCannotTell,     // whether one does cannot be told: left as it is
    kOrderNotKept,   // its file system's leases may miss a writer: left as it is
  };
  Kind kind = Kind::kCondensed;
  OpenWriter writer;        // for kHeldOpen; pid 0 when it could not be found
  std::string cannot_tell;  // for kCannotTell and kOrderNotKept: why
};

// The log was replaced, but a program that opened the old log in the moment
// of the rename still writes to it when the run stops following it.
class LateWriterError : public std::runtime_error {
 public:
  LateWriterError(const std::string& log, const OpenWriter& writer) : std::runtime_error(Message(log, writer)) {}

 private:
  static std::string Message(const std::string& log, const OpenWriter& writer);
};

// Puts the condensed log in the place of `log` without ever leaving it
// missing or partial, or leaves the log as it is and deletes the condensed
// log: when the scan found nothing to keep, and when a program holds the log
// open for writing (it would go on writing into the replaced file) or that
// cannot be told.  A read lease on the scanned log decides where the run may
// take one, and is held until after the rename: a program that opens the
// log for writing meanwhile breaks it, and the log is then left as it is;
// elsewhere every process's open files are looked at.  The open run's lines
// are added to the condensed log, which gets the log's owner, group, mode
// and extended attributes and is flushed to disk; then the bytes the BBS
// appended since the scan are added and the rename follows at once,
// provided the log is still the scanned file, no shorter, with the scanned
// bytes' last kCheckedTail unchanged (otherwise: "cannot replace <log>: it
// changed while Velmox read it", and nothing is changed).  What reaches the
// old log after the rename, also from a program that opened it in that
// moment (followed until it closes the log, or for 10 s; then a
// LateWriterError), is added to the new log, or from the first byte that
// could not be added, kept in a new `<log>.velmox-rescue`.
// `open_log` is the log as it was scanned, `condensed` the condensed log the
// scan wrote.  Should the log lie on another file system than VELMOX.TMP, a
// copy made at `copy` beside it takes its place.
LogOutcome ReplaceLog(FileSystem& fs, const FileRecord& log, const FileRecord& copy, ReadableFile& open_log,
                      TemporaryFile& condensed, const ScannedLog& scanned);

// Whether a program holds the open file `log` (`id`) open
// for writing: a read lease tells where one can be had (taken and let go at
// once), the open files in /proc otherwise.  When a lease was refused, the
// writer is looked up in /proc, and may not be found (pid 0).
WriterSearch LookForWriter(FileSystem& fs, ReadableFile& log, const FileId& id);

// Deletes the condensed log: the log stays as it is.
void DiscardCondensedLog(TemporaryFile& condensed);

// Added to the log's name for bytes that could not be added to the new log;
// ".1", ".2", ... follow when that name is taken.
inline constexpr char kRescueSuffix[] = ".velmox-rescue";

}  // namespace velmox

#endif  // VELMOX_LOG_LOG_PHASE_H_
