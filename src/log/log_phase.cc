#include "log/log_phase.h"

#include <algorithm>
#include <cerrno>
#include <memory>

#include "log/condensed_log.h"
#include "log/scan.h"
#include "platform/text_reader.h"

namespace velmox {

namespace {

// Appends to `to` what `log` holds beyond `from`; gives the log position reached.
std::uint64_t CarryOver(ReadableFile& log, std::uint64_t from, WritableFile& to) {
  if (log.Length() <= from) return from;
  log.Seek(from);
  return from + CopyToEnd(log, to);
}

// Appends bytes `from` to `to` of the log.
void CopyStretch(ReadableFile& log, std::uint64_t from, std::uint64_t to, WritableFile& out) {
  constexpr std::size_t kBlock = 256 * 1024;
  std::unique_ptr<char[]> buffer(new char[kBlock]);
  log.Seek(from);
  while (from < to) {
    std::size_t n = log.Read(buffer.get(), static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, to - from)));
    if (n == 0) throw FileError("read", log.path(), "it has become shorter");
    out.Write(std::string_view(buffer.get(), n));
    from += n;
  }
}

// What reached the old log from `from` on, into a file of its own beside it.
std::string Rescue(FileSystem& fs, const std::string& log_file, ReadableFile& old_log, std::uint64_t from) {
  std::string rescue = log_file + kRescueSuffix;
  std::optional<FileInfo> earlier = fs.LinkStat(rescue);
  std::unique_ptr<WritableFile> file = earlier && earlier->type == FileType::kRegular
                                           ? fs.OpenForAppend(rescue)  // an earlier rescue is kept, too
                                           : fs.CreateNew(rescue, 0600);
  CarryOver(old_log, from, *file);
  file->Sync();
  file->Close();
  return rescue;
}

}  // namespace

ScannedLog AnalyseLog(FileSystem& fs, const Settings& settings, const std::string& tmp_file, std::string_view version,
                      RunTable& table, Progress& progress, const KeptFiles& kept) {
  ScannedLog scanned;
  scanned.log = fs.OpenForReading(settings.LogFile);
  scanned.log_id = scanned.log->Id();
  scanned.condensed = CreateTemporary(fs, tmp_file, fs.Stat(settings.LogFile), kept);
  CondensedLogWriter condensed(*scanned.condensed);
  condensed.WriteHeader(version);
  RunRecorder recorder(settings, condensed, table);

  TextReader reader(*scanned.log, kLogColumnsRead);
  ScanLog(reader, settings.MaxTime, recorder, progress);

  // A 0x1A ends the text; whatever stood behind it was there already.
  scanned.length = reader.ended_at_ctrl_z() ? scanned.log->Length() : reader.bytes_read();
  scanned.text_end = reader.text_end();
  scanned.open_run_start = recorder.open_run_start();
  scanned.condensed_runs = condensed.runs();
  condensed.Flush();
  return scanned;
}

void DiscardCondensedLog(FileSystem& fs, ScannedLog& scanned) {
  std::string tmp_file = scanned.condensed->path();
  scanned.condensed.reset();
  fs.Remove(tmp_file);
}

bool ReplaceLog(FileSystem& fs, const std::string& shown, const std::string& log_file, ScannedLog& scanned,
                const KeptFiles& kept) {
  if (!scanned.HoldsRuns()) {
    DiscardCondensedLog(fs, scanned);
    return false;
  }
  ReadableFile& log = *scanned.log;
  WritableFile& tmp = *scanned.condensed;
  if (scanned.open_run_start) CopyStretch(log, *scanned.open_run_start, scanned.text_end, tmp);
  std::uint64_t taken = CarryOver(log, scanned.length, tmp);

  // From the rename on, a failure must not say that nothing changed, and
  // what the BBS appended to the old log must not be lost.
  bool replaced = false;
  std::optional<FileError> failure;
  try {
    ReplaceFile(fs, tmp, log_file, replaced, kept, scanned.log_id);
  } catch (const FileError& e) {
    if (!replaced) throw;
    failure = e;
  }
  // What reached the old log while it was being replaced goes to the new one.
  std::string kept_note;
  try {
    if (log.Length() > taken) {
      std::unique_ptr<WritableFile> log_end = fs.OpenForAppend(log_file);
      CarryOver(log, taken, *log_end);
      log_end->Sync();
      log_end->Close();
    }
  } catch (const FileError& e) {
    if (!failure) failure = e;
    try {
      kept_note = "; what the BBS wrote to the old log meanwhile is in " + Rescue(fs, log_file, log, taken);
    } catch (const FileError& second) {
      kept_note = "; what the BBS wrote to the old log meanwhile is lost (" + std::string(second.what()) + ")";
    }
  }
  if (failure) throw failure->Told("the log " + shown + " was condensed, but ", kept_note);
  return true;
}

}  // namespace velmox
