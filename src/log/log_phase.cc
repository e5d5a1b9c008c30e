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
void CheckUnchanged(FileSystem& fs, const FileRecord& record, ReadableFile& log, const ScannedLog& scanned) {
  if (log.Length() < scanned.length || ReadBefore(log, scanned.tail_end, scanned.tail.size()) != scanned.tail) {
    throw FileError("replace", record.shown, "it changed while Velmox read it");
  }
  // The name last, as close to the rename as can be: a file put in the log's
  // place while the open one was read would otherwise be replaced unseen.
  std::optional<FileInfo> now = fs.Stat(record.place);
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
    Place place = Beside(record.place, kRescueSuffix + (n > 0 ? "." + std::to_string(n) : ""));
    std::unique_ptr<WritableFile> file;
    try {
      file = fs.CreateNew(place, log.mode & 0600);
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
    return place.path;
  }
}

}  // namespace

ScannedLog AnalyseLog(const Settings& settings, ReadableFile& log, WritableFile& condensed_log,
                      std::string_view version, RunTable& table, Progress& progress) {
  ScannedLog scanned;
  scanned.log_id = log.Id();
  log.Seek(0);
  CondensedLogWriter condensed(condensed_log);
  condensed.WriteHeader(version);
  RunRecorder recorder(settings, condensed, table);

  TextReader reader(log, LogReading(kCheckedTail));
  ScanLog(reader, settings.MaxTime, recorder, progress);

  // A 0x1A ends the text; whatever stood behind it was there already.
  scanned.length = reader.ended_at_ctrl_z() ? log.Length() : reader.bytes_read();
  scanned.text_end = reader.text_end();
  scanned.open_run_start = recorder.open_run_start();
  scanned.condensed_runs = condensed.runs();
  condensed.Flush();
  // The bytes the scan itself read, not what the log holds by now.
  scanned.tail = std::string(reader.tail());
  scanned.tail_end = reader.bytes_read();
  return scanned;
}

void DiscardCondensedLog(TemporaryFile& condensed) {
  if (std::optional<FileError> failure = condensed.Discard()) throw *failure;
}

LogOutcome ReplaceLog(FileSystem& fs, const FileRecord& log_record, const FileRecord& copy, ReadableFile& log,
                      TemporaryFile& condensed, const ScannedLog& scanned) {
  if (!scanned.HoldsRuns()) {
    DiscardCondensedLog(condensed);
    return LogOutcome{LogOutcome::Kind::kNothingToKeep, {}};
  }
  // A program that keeps the log open would go on writing into the old file.
  if (std::optional<OpenWriter> writer = fs.FindOpenWriter(scanned.log_id)) {
    DiscardCondensedLog(condensed);
    return LogOutcome{LogOutcome::Kind::kHeldOpen, *writer};
  }
  if (scanned.open_run_start) {
    CopyStretch(log, log_record.shown, *scanned.open_run_start, scanned.text_end, condensed.file());
  }

  // The condensed log is on disk when the last step runs: what the BBS
  // appended since the scan follows it, and the rename comes at once.
  ReplaceSteps steps;
  steps.taken = scanned.length;
  steps.last_step = [&](WritableFile& file, std::uint64_t taken) {
    CheckUnchanged(fs, log_record, log, scanned);
    return CarryOver(log, taken, file);
  };
  // What reached the old log in the moment before the rename goes to the
  // new one (which the BBS may be appending to already), or to a rescue file.
  steps.first_step = [&](WritableFile& file, std::uint64_t taken) -> std::optional<FileError> {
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
      CarryOver(log, taken, file);
      return std::nullopt;
    } catch (const FileError& e) {
      try {
        if (std::optional<std::string> rescue = Rescue(fs, log_record, log, taken)) {
          return e.Told("", "; what the BBS wrote to the old log meanwhile is in " + *rescue);
        }
        return e;
      } catch (const FileError& second) {
        return e.Told("", "; what the BBS wrote to the old log meanwhile is lost (" + std::string(second.what()) + ")");
      }
    }
  };
  try {
    ReplaceFile(fs, condensed, log_record, copy, &log, steps);
  } catch (const ReplaceError& e) {
    if (!e.replaced()) throw;
    throw e.Told("the log " + log_record.shown + " was condensed, but ", "");
  }
  return LogOutcome{};
}

}  // namespace velmox
