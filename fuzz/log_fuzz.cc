// The line reader, the log scan and the condensed log on any log bytes.
#include <cstdint>
#include <string>

#include "config/settings.h"
#include "fuzz_support.h"
#include "log/log_phase.h"
#include "log/plain_scan.h"
#include "log/scan.h"
#include "support/log_runs.h"
#include "support/memory_file_system.h"
#include "support/run_events.h"

using velmox::fuzz::Check;

namespace {

// The first 68 characters and the length of every line, as the scan reads them.
std::vector<std::pair<std::string, std::uint64_t>> ReadLines(const std::string& bytes, std::size_t block, bool each) {
  velmox::MemoryFileSystem fs;
  fs.WriteFile("log", bytes);
  auto file = fs.OpenForReading("log");
  velmox::TextReaderOptions options = velmox::LogReading();
  options.block_size = block;
  velmox::TextReader reader(*file, options);
  std::vector<std::pair<std::string, std::uint64_t>> lines;
  auto add = [&](const velmox::TextLine& line) {
    Check(line.text.size() <= velmox::kLogColumnsRead && line.text.size() <= line.length,
          "a line holds at most 68 characters");
    lines.emplace_back(std::string(line.text), line.length);
  };
  if (each) {
    reader.ForEachLine(add);
  } else {
    velmox::TextLine line;
    while (reader.Next(line)) add(line);
  }
  std::vector<velmox::PlainLine> plain = velmox::PlainTextLines(bytes);
  Check(reader.last_line_start() == (plain.empty() ? velmox::TextReader::kNoLine : plain.back().start),
        "the reader knows where the last line starts");
  return lines;
}

// Every call the scan makes of its sink, reading in blocks of `block` bytes.
std::vector<std::string> ScanEvents(const std::string& log, std::int16_t max_time, std::size_t block) {
  velmox::MemoryFileSystem fs;
  fs.WriteFile("log", log);
  auto file = fs.OpenForReading("log");
  velmox::TextReaderOptions options = velmox::LogReading();
  options.block_size = block;
  velmox::TextReader reader(*file, options);
  velmox::NoProgress progress;
  velmox::test::RunEvents events;
  velmox::ScanLog(reader, max_time, events, progress);
  return events.events;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string log(reinterpret_cast<const char*>(data), size);

  std::vector<std::string> plain = velmox::fuzz::PlainLines(log);
  std::vector<velmox::PlainLine> plain_log_lines = velmox::PlainTextLines(log);
  Check(plain_log_lines.size() == plain.size(), "both plain readings find the same lines");
  for (std::size_t i = 0; i < plain.size(); ++i) {
    Check(plain_log_lines[i].text == plain[i], "both plain readings find the same lines");
  }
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
  velmox::test::RunEvents plain_scan;
  velmox::PlainScan(log, settings.MaxTime, plain_scan);
  for (std::size_t block : {std::size_t{7}, velmox::TextReader::kDefaultBlock}) {
    Check(ScanEvents(log, settings.MaxTime, block) == plain_scan.events,
          "the scan makes the calls a plain reading of the rules makes");
  }

  velmox::RunTable table;
  std::string condensed = velmox::test::CondenseOnce(log, settings, table);
  if (condensed != log) {
    // The header, one 37-column line per finished run, then the log's own
    // lines from the open run's first header (or from a last line the BBS
    // may still be writing) to the end of its text.
    std::vector<std::string> lines = velmox::fuzz::PlainLines(condensed);
    Check(lines.size() >= 4 && condensed.compare(0, 9, "; Velmox ") == 0, "the condensed log has its header");
    std::size_t at = 0;
    for (int i = 0; i < 4; ++i) at = condensed.find("\r\n", at) + 2;
    // The log's own lines may start with a condensed line the BBS was
    // still writing: one that is not 37 characters and a CR LF.
    while (at < condensed.size() && condensed[at] == '>' && condensed.find("\r\n", at) == at + 37) at += 39;
    std::string text = log.substr(0, std::min(log.find('\x1A'), log.size()));
    Check(text.size() >= condensed.size() - at &&
              text.compare(text.size() - (condensed.size() - at), std::string::npos, condensed, at) == 0,
          "the open run is kept as the log wrote it");
  }
  bool seen_empty = false;
  for (const velmox::RunEntry& entry : table) {
    Check(!(seen_empty && !entry.empty()), "the filled positions come first");
    seen_empty = seen_empty || entry.empty();
  }

  velmox::RunTable again;
  Check(velmox::test::CondenseOnce(condensed, settings, again) == condensed,
        "condensing the condensed log reproduces it");
  for (std::size_t p = 0; p < table.size(); ++p) {
    // A CR that was text in a field is written as a space.
    if ((std::string(table[p].date()) + std::string(table[p].time())).find('\r') != std::string::npos) continue;
    Check(table[p].hub() == again[p].hub() && table[p].date() == again[p].date() &&
              table[p].Imported == again[p].Imported && table[p].Exported == again[p].Exported,
          "a condensed line reads back to the same run");
  }

  // Condensing never changes what a later scan finds, whatever the BBS
  // appends after it.
  // Cut anywhere in the text: the BBS may be in the middle of a line.  (What
  // follows a 0x1A is not kept, and no scan reads it.)
  std::size_t text_size = std::min(log.find('\x1A'), log.size());
  std::size_t step = text_size / 24 + 1;
  for (std::size_t cut = 0; cut <= text_size; cut += step) {
    std::string before = log.substr(0, cut), after = log.substr(cut);
    velmox::RunTable ignored;
    Check(velmox::test::RunsFound(velmox::test::CondenseOnce(before, settings, ignored) + after, settings.MaxTime) ==
              velmox::test::RunsFound(before + after, settings.MaxTime),
          "a scan of the condensed log and what follows finds the runs of the log and what follows");
  }
  return 0;
}
