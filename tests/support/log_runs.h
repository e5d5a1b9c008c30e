// The runs a scan finds and the log a condensing run leaves, for the tests
// and the fuzz targets that compare logs by what they hold.
#ifndef VELMOX_TESTS_SUPPORT_LOG_RUNS_H_
#define VELMOX_TESTS_SUPPORT_LOG_RUNS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "log/log_phase.h"
#include "log/scan.h"
#include "platform/progress.h"
#include "support/memory_file_system.h"

namespace velmox::test {

// Keeps every run with a hub as "hub|date|time|imported|exported".
class RunList : public RunSink {
 public:
  void RecordRun(const MailRun& run) override {
    if (run.hub.find_first_not_of(' ') == std::string_view::npos) return;
    list.push_back(std::string(run.hub) + "|" + std::string(run.date) + "|" + std::string(run.time) + "|" +
                   std::to_string(run.imported) + "|" + std::to_string(run.exported));
  }
  std::vector<std::string> list;
};

// Every run the scan finds in `log`, the one still open at its end included,
// as a condensed line keeps it: the hub without the spaces that fill its
// field, and a text CR in a field as the space it is written as.
inline std::vector<std::string> RunsFound(const std::string& log, std::int16_t max_time) {
  // Each field as a condensed line keeps it, before the fields are joined:
  // a hub may hold the "|" that joins them.
  class Kept : public RunSink {
   public:
    void RecordRun(const MailRun& run) override {
      if (run.hub.find_first_not_of(' ') == std::string_view::npos) return;
      std::string hub(run.hub);
      hub.erase(hub.find_last_not_of(' ') + 1);
      std::string line = hub + "|" + std::string(run.date) + "|" + std::string(run.time) + "|" +
                         std::to_string(run.imported) + "|" + std::to_string(run.exported);
      for (char& c : line) c = c == '\r' ? ' ' : c;
      list.push_back(line);
    }
    std::vector<std::string> list;
  };
  MemoryFileSystem fs;
  fs.WriteFile("log", log);
  auto file = fs.OpenForReading("log");
  TextReader reader(*file, kLogColumnsRead);
  NoProgress progress;
  Kept runs;
  ScanLog(reader, max_time, runs, progress);
  return runs.list;
}

// The log after a run with condensing on; `table` gets the runs it keeps.
inline std::string CondenseOnce(const std::string& log, Settings settings, RunTable& table) {
  MemoryFileSystem fs;
  fs.WriteFile("sorvik.log", log);
  settings.LogFile = "sorvik.log";
  settings.CondenseLog = true;
  table = SetUpRunTable(settings.NumRuns);
  NoProgress progress;
  FileRecord record = RecordFile(fs, settings.LogFile, settings.LogFile);
  std::unique_ptr<ReadableFile> open_log = fs.OpenForReading(record.place);
  TemporaryFile condensed(fs, fs.PlaceOf("VELMOX.TMP"), open_log->Info());
  ScannedLog scanned = AnalyseLog(settings, *open_log, condensed.file(), "1.00", table, progress);
  ReplaceLog(fs, record, RecordBeside(fs, record, kTemporarySuffix), *open_log, condensed, scanned);
  return *fs.ReadFile("sorvik.log");
}

}  // namespace velmox::test

#endif  // VELMOX_TESTS_SUPPORT_LOG_RUNS_H_
