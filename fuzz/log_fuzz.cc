// The line reader, the log scan and the condensed log on any log bytes.
#include <cstdint>
#include <string>

#include "config/settings.h"
#include "fuzz_support.h"
#include "log/log_phase.h"
#include "log/scan.h"
#include "platform/memory_file_system.h"

using velmox::fuzz::Check;

namespace {

// The first 68 characters and the length of every line, as the scan reads them.
std::vector<std::pair<std::string, std::uint64_t>> ReadLines(const std::string& bytes, std::size_t block, bool each) {
  velmox::MemoryFileSystem fs;
  fs.WriteFile("log", bytes);
  auto file = fs.OpenForReading("log");
  velmox::TextReader reader(*file, velmox::kLogColumnsRead, block);
  std::vector<std::pair<std::string, std::uint64_t>> lines;
  auto add = [&](std::string_view text, std::uint64_t length) {
    Check(text.size() <= velmox::kLogColumnsRead && text.size() <= length, "a line holds at most 68 characters");
    lines.emplace_back(std::string(text), length);
  };
  if (each) {
    reader.ForEachLine(add);
  } else {
    velmox::TextLine line;
    while (reader.Next(line)) add(line.text, line.length);
  }
  return lines;
}

// Condenses `log`; gives the condensed log and the run table.
std::string Condense(const std::string& log, const velmox::Settings& base, velmox::RunTable& table) {
  velmox::MemoryFileSystem fs;
  fs.WriteFile("sorvik.log", log);
  velmox::NoProgress progress;
  velmox::Settings settings = base;
  settings.LogFile = "sorvik.log";
  table = velmox::SetUpRunTable(settings.NumRuns);
  velmox::ScannedLog scanned = velmox::AnalyseLog(fs, settings, "VELMOX.TMP", "1.00", table, progress);
  velmox::ReplaceLog(fs, "sorvik.log", "VELMOX.TMP", scanned);
  return *fs.ReadFile("sorvik.log");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string log(reinterpret_cast<const char*>(data), size);

  std::vector<std::string> plain = velmox::fuzz::PlainLines(log);
  for (std::size_t block : {std::size_t{1}, std::size_t{7}, std::size_t{64}, std::size_t{4096}}) {
    for (bool each : {false, true}) {
      auto lines = ReadLines(log, block, each);
      Check(lines.size() == plain.size(), "the reader finds the lines a plain reading finds");
      for (std::size_t i = 0; i < lines.size(); ++i) {
        Check(lines[i].second == plain[i].size() && plain[i].compare(0, velmox::kLogColumnsRead, lines[i].first) == 0,
              "each line as a plain reading finds it");
      }
    }
  }

  velmox::Settings settings;
  settings.HubCount = 2;
  settings.Hubs[0].HubToken = "HUB1";
  settings.Hubs[1].HubToken = "A";
  settings.NumRuns = 3;
  settings.MaxTime = static_cast<std::int16_t>(size % 90);
  velmox::RunTable table;
  std::string condensed = Condense(log, settings, table);
  std::vector<std::string> lines = velmox::fuzz::PlainLines(condensed);
  Check(lines.size() >= 4, "the condensed log has its header");
  for (std::size_t i = 4; i < lines.size(); ++i) {
    Check(lines[i].size() == 37 && lines[i][0] == '>', "a condensed line has 37 characters");
  }
  Check(condensed.size() >= 2 && condensed.compare(condensed.size() - 2, 2, "\r\n") == 0, "lines end with CR LF");
  bool seen_empty = false;
  for (const velmox::RunEntry& entry : table) {
    Check(!(seen_empty && !entry.empty()), "the filled positions come first");
    seen_empty = seen_empty || entry.empty();
  }

  velmox::RunTable again;
  Check(Condense(condensed, settings, again) == condensed, "condensing the condensed log reproduces it");
  for (std::size_t p = 0; p < table.size(); ++p) {
    // A CR that was text in a field is written as a space.
    if ((std::string(table[p].date()) + std::string(table[p].time())).find('\r') != std::string::npos) continue;
    Check(table[p].hub() == again[p].hub() && table[p].date() == again[p].date() &&
              table[p].Imported == again[p].Imported && table[p].Exported == again[p].Exported,
          "a condensed line reads back to the same run");
  }
  return 0;
}
