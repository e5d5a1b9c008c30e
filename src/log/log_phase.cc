#include "log/log_phase.h"

#include <algorithm>
#include <cerrno>
#include <memory>

#include "log/condensed_log.h"
#include "log/scan.h"
#include "platform/atomic_file.h"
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
    if (n == 0) throw FileError("read", log.path(), EIO);  // the log has shrunk
    out.Write(std::string_view(buffer.get(), n));
    from += n;
  }
}

}  // namespace

ScannedLog AnalyseLog(FileSystem& fs, const Settings& settings, const std::string& tmp_file, std::string_view version,
                      RunTable& table, Progress& progress) {
  std::unique_ptr<ReadableFile> log = fs.OpenForReading(settings.LogFile);
  std::unique_ptr<WritableFile> tmp = fs.Create(tmp_file);
  CondensedLogWriter condensed(*tmp);
  condensed.WriteHeader(version);
  RunRecorder recorder(settings, condensed, table);

  TextReader reader(*log, kLogColumnsRead);
  ScanLog(reader, settings.MaxTime, recorder, progress);

  ScannedLog scanned;
  // A 0x1A ends the text; whatever stood behind it was there already.
  scanned.length = reader.ended_at_ctrl_z() ? log->Length() : reader.bytes_read();
  scanned.text_end = reader.text_end();
  scanned.open_run_start = recorder.open_run_start();
  scanned.condensed_runs = condensed.runs();
  log.reset();
  condensed.Close();
  return scanned;
}

bool ReplaceLog(FileSystem& fs, const std::string& log_file, const std::string& tmp_file, const ScannedLog& scanned) {
  if (!scanned.HoldsRuns()) {
    fs.Remove(tmp_file);
    return false;
  }
  std::unique_ptr<ReadableFile> log = fs.OpenForReading(log_file);
  std::unique_ptr<WritableFile> tmp = fs.OpenForAppend(tmp_file);
  if (scanned.open_run_start) CopyStretch(*log, *scanned.open_run_start, scanned.text_end, *tmp);
  std::uint64_t taken = CarryOver(*log, scanned.length, *tmp);
  bool replaced = false;
  ReplaceFile(fs, *tmp, log_file, replaced);
  // What reached the old log while it was being replaced goes to the new one.
  if (log->Length() > taken) {
    std::unique_ptr<WritableFile> log_end = fs.OpenForAppend(log_file);
    CarryOver(*log, taken, *log_end);
    log_end->Sync();
    log_end->Close();
  }
  return true;
}

}  // namespace velmox
