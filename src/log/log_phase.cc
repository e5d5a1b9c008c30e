#include "log/log_phase.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <thread>

#include "log/condensed_log.h"
#include "log/scan.h"
#include "platform/text_reader.h"

namespace velmox {

namespace {

// How many milliseconds, at most, a program that still writes to the old log
// after the rename is waited for.
constexpr int kWritersAwaited = 1000;

// Appends to `to` what `log` holds beyond `from`; gives the log position reached.
std::uint64_t CarryOver(ReadableFile& log, std::uint64_t from, WritableFile& to) {
  if (log.Length() <= from) return from;
  log.Seek(from);
  return from + CopyToEnd(log, to);
}

// Appends bytes `from` to `to` of the log, `shown` as messages name it.
void CopyStretch(ReadableFile& log, const std::string& shown, std::uint64_t from, std::uint64_t to, WritableFile& out) {
  constexpr std::size_t kBlock = 256 * 1024;
  std::unique_ptr<char[]> buffer(new char[kBlock]);
  log.Seek(from);
  while (from < to) {
    std::size_t n = log.Read(buffer.get(), static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, to - from)));
    if (n == 0) throw FileError("replace", shown, "it changed while Velmox read it");
    out.Write(std::string_view(buffer.get(), n));
    from += n;
  }
}

// The `size` bytes of the log that end at `end`, or fewer where it ends sooner.
std::string ReadBefore(ReadableFile& log, std::uint64_t end, std::size_t size) {
  std::string bytes(size, '\0');
  log.Seek(end - size);
  std::size_t got = 0;
  while (got < size) {
    std::size_t n = log.Read(bytes.data() + got, size - got);
    if (n == 0) break;
    got += n;
  }
  bytes.resize(got);
  return bytes;
}

// Stops the replacement unless the log is still the scanned file, with
// every scanned byte still there as far as its last kCheckedTail show.
void CheckUnchanged(FileSystem& fs, const FileRecord& record, ScannedLog& scanned) {
  ReadableFile& log = *scanned.log;
  if (log.Length() < scanned.length || ReadBefore(log, scanned.tail_end, scanned.tail.size()) != scanned.tail) {
    throw FileError("replace", record.shown, "it changed while Velmox read it");
  }
  // The name last, as close to the rename as can be: a file put in the log's
  // place while the open one was read would otherwise be replaced unseen.
  std::optional<FileInfo> now = fs.Stat(record.real);
  if (!now || now->id != scanned.log_id) {
    throw FileError("replace", record.real, "it is no longer the file that was read (another program moved it)");
  }
}

// What reached the old log from `from` on, into a new file beside it: never
// an existing name, never through a link, with the log's mode and owner.
// Nothing removes it.  Nothing when nothing reached it.
std::optional<std::string> Rescue(FileSystem& fs, const FileRecord& record, ReadableFile& old_log, std::uint64_t from) {
  FileInfo log = old_log.Info();
  if (log.size <= from) return std::nullopt;
  for (int n = 0;; ++n) {
    std::string name = record.real + kRescueSuffix + (n > 0 ? "." + std::to_string(n) : "");
    std::unique_ptr<WritableFile> file;
    try {
      file = fs.CreateNew(name, log.mode & 0600);
    } catch (const FileError& e) {
      if (e.error() == EEXIST && n < 1000) continue;
      throw;
    }
    FileInfo mine = file->Info();
    if (mine.owner != log.owner || mine.group != log.group) file->SetOwner(log.owner, log.group);
    file->SetMode(log.mode);
    CarryOver(old_log, from, *file);
    file->Sync();
    file->Close();
    return name;
  }
}

// Whether the line of the log that starts at `start` is a condensed line:
// its first byte that is not a NUL, before `end`, is a ">".
bool IsCondensedLine(ReadableFile& log, std::uint64_t start, std::uint64_t end) {
  char bytes[256];
  log.Seek(start);
  while (start < end) {
    std::size_t n = log.Read(bytes, static_cast<std::size_t>(std::min<std::uint64_t>(sizeof bytes, end - start)));
    if (n == 0) return false;
    for (std::size_t i = 0; i < n; ++i) {
      if (bytes[i] != '\0') return bytes[i] == '>';
    }
    start += n;
  }
  return false;
}

}  // namespace

bool EndsWithLineEnd(std::string_view line_end) {
  // An LF right before the CR would be text, and the CR with it.
  return line_end.ends_with("\r\n") && (line_end.size() < 3 || line_end[0] != '\n');
}

ScannedLog AnalyseLog(FileSystem& fs, const Settings& settings, std::unique_ptr<ReadableFile> log,
                      const FileRecord& tmp_file, std::string_view version, RunTable& table, Progress& progress) {
  ScannedLog scanned;
  scanned.log = std::move(log);
  FileInfo info = scanned.log->Info();
  scanned.log_id = info.id;
  scanned.log->Seek(0);
  scanned.condensed = std::make_unique<TemporaryFile>(fs, tmp_file.path, info);
  CondensedLogWriter condensed(scanned.condensed->file());
  condensed.WriteHeader(version);
  RunRecorder recorder(settings, condensed, table);

  TextReader reader(*scanned.log, LogReading(kCheckedTail));
  ScanLog(reader, settings.MaxTime, recorder, progress);

  // A 0x1A ends the text; whatever stood behind it was there already.
  scanned.length = reader.ended_at_ctrl_z() ? scanned.log->Length() : reader.bytes_read();
  scanned.text_end = reader.text_end();
  scanned.ended_at_ctrl_z = reader.ended_at_ctrl_z();
  scanned.holds_runs = condensed.runs() > 0 || recorder.open_run_start().has_value();
  if (std::uint64_t last_line = reader.last_line_start(); last_line != TextReader::kNoLine) {
    std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(3, scanned.text_end - last_line));
    if (!EndsWithLineEnd(ReadBefore(*scanned.log, scanned.text_end, size))) {
      recorder.LastLineUnfinished(last_line,
                                  [&] { return IsCondensedLine(*scanned.log, last_line, scanned.text_end); });
    }
  }
  scanned.open_run_start = recorder.open_run_start();
  scanned.condensed_runs = condensed.runs();
  condensed.Flush();
  // The bytes the scan itself read, not what the log holds by now.
  scanned.tail = std::string(reader.tail());
  scanned.tail_end = reader.bytes_read();
  return scanned;
}

void DiscardCondensedLog(ScannedLog& scanned) {
  if (!scanned.condensed) return;
  std::optional<FileError> failure = scanned.condensed->Discard();
  if (failure) throw *failure;
}

LogOutcome ReplaceLog(FileSystem& fs, const FileRecord& log_record, ScannedLog& scanned) {
  if (!scanned.HoldsRuns()) {
    DiscardCondensedLog(scanned);
    return LogOutcome{LogOutcome::Kind::kNothingToKeep, {}};
  }
  // A program that keeps the log open would go on writing into the old file.
  if (std::optional<OpenWriter> writer = fs.FindOpenWriter(scanned.log_id)) {
    DiscardCondensedLog(scanned);
    return LogOutcome{LogOutcome::Kind::kHeldOpen, *writer};
  }
  ReadableFile& log = *scanned.log;
  if (scanned.open_run_start) {
    CopyStretch(log, log_record.shown, *scanned.open_run_start, scanned.text_end, scanned.condensed->file());
  }

  // The condensed log is on disk when the last step runs: what the BBS
  // appended since the scan follows it, and the rename comes at once.
  std::uint64_t taken = scanned.length;
  std::optional<FileError> failure;
  std::string rescue_note;
  ReplaceSteps steps;
  steps.last_step = [&](WritableFile& file) {
    CheckUnchanged(fs, log_record, scanned);
    taken = CarryOver(log, taken, file);
  };
  // What reached the old log in the moment before the rename goes to the
  // new one (which the BBS may be appending to already), or to a rescue file.
  steps.first_step = [&](WritableFile& file) {
    try {
      // Shorter than what was taken: it was cut in that moment (copied away
      // and truncated), and all it holds now came after the cut.
      if (log.Length() < taken) taken = 0;
      taken = CarryOver(log, taken, file);
      // A program that opened the old log before the rename writes its
      // line there after it: once it has closed the log, that line is
      // carried over too.
      for (int wait = 0; wait < kWritersAwaited && fs.FindOpenWriter(scanned.log_id); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      taken = CarryOver(log, taken, file);
    } catch (const FileError& e) {
      failure = e;
      try {
        if (std::optional<std::string> rescue = Rescue(fs, log_record, log, taken)) {
          rescue_note = "; what the BBS wrote to the old log meanwhile is in " + *rescue;
        }
      } catch (const FileError& second) {
        rescue_note = "; what the BBS wrote to the old log meanwhile is lost (" + std::string(second.what()) + ")";
      }
    }
  };
  try {
    ReplaceFile(fs, *scanned.condensed, log_record, &log, steps);
  } catch (const ReplaceError& e) {
    if (!e.replaced()) throw;
    if (!failure) failure = e;
  }
  if (failure) throw failure->Told("the log " + log_record.shown + " was condensed, but ", rescue_note);
  return LogOutcome{};
}

}  // namespace velmox
