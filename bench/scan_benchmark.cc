// The log scan's speed on a log held in memory, in bytes per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "log/scan.h"
#include "platform/console.h"
#include "platform/spinner.h"
#include "support/memory_file_system.h"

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

// A small BBS with many hubs that exchange little mail: most lines are
// headers, a run of two to four of them ends every few lines.
std::string HeaderHeavyLog(std::size_t size) {
  const char* hubs[] = {"NORTHHUB", "DOSNET", "SKYHUB", "FIDONODE", "HUB1"};
  std::string log;
  std::uint32_t random = 1;
  auto next = [&](std::uint32_t n) {
    random = random * 1664525u + 1013904223u;
    return (random >> 16) % n;
  };
  int minute = 0;
  while (log.size() < size) {
    const char* hub = hubs[next(5)];
    int headers = 2 + static_cast<int>(next(3));
    for (int h = 0; h < headers; ++h) {
      bool exporting = h == headers - 1 || (h > 0 && next(2) == 1);
      char header[64];
      std::snprintf(header, sizeof header, "12-24-26 %02d:%02d %-27s%s", minute / 60 % 24, minute % 60,
                    exporting ? "Exporting mail to" : "Importing mail from", hub);
      log += header;
      log += "\r\n";
      if (next(2) == 1) {
        std::string detail = "         Tossed 00A1B2.PKT into ECHO.GENERAL ";
        detail.resize(64, '.');
        log += detail + "   3  msgs\r\n";
      }
    }
    minute += 7;
  }
  return log;
}

// A log that a crash filled with NULs: a few lines, then a long stretch of
// them, alone or between single bytes.  Its cost must grow with its length.
std::string NulLog(std::size_t size, bool sparse) {
  std::string log = RealisticLog(1 << 20, "\r\n");
  std::size_t start = log.size();
  log.resize(start + size, '\0');
  if (!sparse) {
    for (std::size_t i = start + 1; i < log.size(); i += 2) log[i] = 'x';
  }
  return log + "\r\n";
}

void ScanLogText(benchmark::State& state, const std::string& text, std::size_t tail = 0) {
  MemoryFileSystem fs;
  fs.WriteFile("log", text);
  NullBackend backend;
  Console console(backend);
  Spinner spinner(console);
  std::int64_t size = 0;
  for (auto _ : state) {
    auto file = fs.OpenForReading("log");
    size = static_cast<std::int64_t>(file->Length());
    TextReader reader(*file, LogReading(tail));
    // Where the block lies in its page: the kernel copies into an aligned one
    // fastest.
    state.counters["buffer_page_offset"] = static_cast<double>(reader.buffer_page_offset());
    CountingSink sink;
    ScanLog(reader, 60, sink, spinner);
    benchmark::DoNotOptimize(sink.total);
  }
  state.SetBytesProcessed(state.iterations() * size);
}

void BM_ScanRealisticLog(benchmark::State& state) { ScanLogText(state, RealisticLog(64 << 20, "\r\n")); }
// The same, keeping the last 64 KiB read, as the log's replacement wants them.
void BM_ScanRealisticLogKeepingTail(benchmark::State& state) {
  ScanLogText(state, RealisticLog(64 << 20, "\r\n"), 64 * 1024);
}
void BM_ScanHeaderHeavyLog(benchmark::State& state) { ScanLogText(state, HeaderHeavyLog(64 << 20)); }
void BM_ScanOneLineLog(benchmark::State& state) { ScanLogText(state, RealisticLog(64 << 20, "\n")); }
// Bytes per second stay the same from 2 MiB to 32 MiB of NULs: linear time.
void BM_ScanNulStretch(benchmark::State& state) {
  ScanLogText(state, NulLog(static_cast<std::size_t>(state.range(0)) << 20, true));
}
void BM_ScanNulsBetweenBytes(benchmark::State& state) {
  ScanLogText(state, NulLog(static_cast<std::size_t>(state.range(0)) << 20, false));
}

BENCHMARK(BM_ScanRealisticLog)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanRealisticLogKeepingTail)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanHeaderHeavyLog)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanOneLineLog)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanNulStretch)->Arg(2)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanNulsBetweenBytes)->Arg(2)->Arg(32)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmox
