// The log scan's speed on a log held in memory, in bytes per second.
#include <benchmark/benchmark.h>

#include <string>

#include "log/scan.h"
#include "platform/console.h"
#include "platform/memory_file_system.h"
#include "platform/spinner.h"

namespace velmox {
namespace {

class CountingSink : public RunSink {
 public:
  void RecordRun(const MailRun& run) override { total += run.exported + run.imported; }
  long total = 0;
};

std::string RealisticLog(std::size_t size, const char* line_end) {
  std::string log;
  int minute = 0;
  while (log.size() < size) {
    char header[64];
    for (const char* what : {"Importing mail from", "Exporting mail to"}) {
      std::snprintf(header, sizeof header, "12-24-26 %02d:%02d %-27sNORTHHUB", minute / 60 % 24, minute % 60, what);
      log += header;
      log += line_end;
      for (int d = 0; d < 8; ++d) {
        std::string detail = "         Tossed 00A1B2.PKT into ECHO.GENERAL ";
        detail.resize(64, '.');
        detail += "  12  msgs";
        detail.resize(60 + static_cast<std::size_t>(d * 4), ' ');
        log += detail;
        log += line_end;
      }
    }
    minute += 37;
  }
  return log;
}

void Scan(benchmark::State& state, const char* line_end) {
  MemoryFileSystem fs;
  fs.WriteFile("log", RealisticLog(64 << 20, line_end));
  NullBackend backend;
  Console console(backend);
  Spinner spinner(console);
  std::int64_t size = 0;
  for (auto _ : state) {
    auto file = fs.OpenForReading("log");
    size = static_cast<std::int64_t>(file->Length());
    TextReader reader(*file, kLogColumnsRead);
    CountingSink sink;
    ScanLog(reader, 60, sink, spinner);
    benchmark::DoNotOptimize(sink.total);
  }
  state.SetBytesProcessed(state.iterations() * size);
}

void BM_ScanRealisticLog(benchmark::State& state) { Scan(state, "\r\n"); }
void BM_ScanOneLineLog(benchmark::State& state) { Scan(state, "\n"); }

BENCHMARK(BM_ScanRealisticLog)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanOneLineLog)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmox
