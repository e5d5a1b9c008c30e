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
  // The bytes from text_end on as the scan read them (a 0x1A and what
  // followed it; kCheckedTail at most): a DOS program that appends writes
  // over them, and what it wrote is kept.
  std::string after_text;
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
    kCondensed,         // the condensed log took its place
    kNothingToKeep,     // the scan found no run: the log is left as it is
    kHeldOpen,          // a program holds it open for writing: left as it is
    kOrderCannotBeKept  // the BBS's order could not be kept across the rename: left as it is
  };
  Kind kind = Kind::kCondensed;
  OpenWriter writer;  // for kHeldOpen; pid 0 when it could not be found
  std::string why;    // for kOrderCannotBeKept: why, and what the sysop can do about it
  std::string fix;
  // For kCondensed after a 0x1A that the new log does not hold: how many of
  // the bytes after it it does not hold either (a DOS program that appended
  // over them had its bytes kept).
  std::optional<std::uint64_t> dropped_after_ctrl_z;
  // A signal (SIGINT, SIGTERM, SIGHUP) that came while the old file was
  // followed: what it held by then is in the new log, and the run ends as
  // the signal would.  `still_writing`: a program that held it still.
  int ending_signal = 0;
  std::optional<OpenWriter> still_writing;
};

// The log was replaced, but a program that opened the old log in the moment
// of the rename still writes to it when the run stops following it.
class LateWriterError : public std::runtime_error {
 public:
  LateWriterError(const std::string& log, const OpenWriter& writer)
      : std::runtime_error(Message(log, writer, false)), log_(log), writer_(writer) {}
  // The message, the program's name (another account's text) shown as a
  // terminal or a file should show it.
  std::string Told(bool on_terminal) const { return Message(log_, writer_, on_terminal); }
  static std::string Message(const std::string& log, const OpenWriter& writer, bool on_terminal);

 private:
  std::string log_;
  OpenWriter writer_;
};

// A failure after the rename with a signal (SIGINT, SIGTERM, SIGHUP) that
// came while the old file was followed: told as the failure, then the run
// ends as the signal would.
class FailedBeforeASignal : public std::runtime_error {
 public:
  FailedBeforeASignal(const std::string& what, int signal_number)
      : std::runtime_error(what), signal_number_(signal_number) {}
  int signal_number() const { return signal_number_; }

 private:
  int signal_number_;
};

// Puts the condensed log in the place of `log` without ever leaving it
// missing or partial, and keeps what the BBS writes in the order it wrote
// it; or leaves the log as it is and deletes the condensed log: when the
// scan found nothing to keep, when a program holds the log open for writing
// (it would go on writing into the replaced file), and where the run cannot
// make the BBS's opens wait across the rename (no leases here).  The steps
// and the states they leave are told in log_phase.cc.  `open_log` is the log
// as it was scanned, `condensed` the condensed log the scan wrote.  Should
// the log lie on another mount than VELMOX.TMP, a copy made at `copy`
// beside it takes its place.
LogOutcome ReplaceLog(FileSystem& fs, const FileRecord& log, const FileRecord& copy, ReadableFile& open_log,
                      TemporaryFile& condensed, const ScannedLog& scanned);

// Why the BBS's order cannot be kept across a replacement of `log` here
// (and what the sysop can do), looked at without changing anything: the
// kernel lets a lease holder keep an opener waiting for too short a time,
// or this run may take no lease on the log.  Nothing when it can be kept.
struct OrderProblem {
  std::string why;
  std::string fix;
};
std::optional<OrderProblem> WhyOrderCannotBeKept(FileSystem& fs, ReadableFile& log);

// Deletes the condensed log: the log stays as it is.
void DiscardCondensedLog(TemporaryFile& condensed);

// Added to the log's name for bytes that could not be added to the new log;
// ".1", ".2", ... follow when that name is taken.
inline constexpr char kRescueSuffix[] = ".velmox-rescue";

}  // namespace velmox

#endif  // VELMOX_LOG_LOG_PHASE_H_
