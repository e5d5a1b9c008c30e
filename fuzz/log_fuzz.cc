// The line reader, the log scan and the condensed log on any log bytes.
#include <cstdint>
#include <string>

#include "config/settings.h"
#include "fuzz_support.h"
#include "log/log_phase.h"
#include "log/scan.h"
#include "platform/memory_file_system.h"
#include "support/log_runs.h"
#include "text/number_value.h"
#include "text/text.h"

using velmox::fuzz::Check;

namespace {

// The first 68 characters and the length of every line, as the scan reads them.
std::vector<std::pair<std::string, std::uint64_t>> ReadLines(const std::string& bytes, std::size_t block, bool each) {
  velmox::MemoryFileSystem fs;
  fs.WriteFile("log", bytes);
  auto file = fs.OpenForReading("log");
  velmox::TextReader reader(*file, velmox::kLogColumnsRead, block);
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
  return lines;
}

// The runs of a log found the plain way: every rule of the scan written as
// directly as it reads, on the lines of a byte-by-byte reading, as
// RunsFound() gives them (hub padding and text CRs as a condensed line keeps
// them).
std::vector<std::string> PlainRuns(const std::string& log, std::int16_t max_time) {
  using velmox::Columns;
  std::vector<std::string> runs;
  auto record = [&](std::string hub, std::string date, std::string time, std::int16_t imported,
                    std::int16_t exported) {
    if (hub.find_first_not_of(' ') == std::string::npos) return;
    std::string run = hub + "|" + date + "|" + time + "|" + std::to_string(imported) + "|" + std::to_string(exported);
    for (char& c : run) c = c == '\r' ? ' ' : c;
    std::size_t bar = run.find('|');
    std::size_t hub_end = run.find_last_not_of(' ', bar - 1);
    run.erase(hub_end + 1, bar - hub_end - 1);
    runs.push_back(run);
  };
  std::string hub, date, time;
  std::int16_t imported = 0, exported = 0;
  bool exporting = false;
  for (const std::string& line : velmox::fuzz::PlainLines(log)) {
    if (!line.empty() && line[0] == ';') continue;
    if (!line.empty() && line[0] == '>') {
      record(std::string(Columns(line, 18, 25)), std::string(Columns(line, 3, 10)), std::string(Columns(line, 12, 16)),
             velmox::NumberValue16(Columns(line, 27, 31)), velmox::NumberValue16(Columns(line, 33, 37)));
      continue;
    }
    if (line.size() > 50) {
      std::int16_t& counter = exporting ? exported : imported;
      counter = velmox::AddRounded(counter, velmox::NumberValue(Columns(line, 65, 68)));
      continue;
    }
    std::string new_hub = line.size() >= 43 ? line.substr(42) : "";
    std::string new_date(Columns(line, 1, 8)), new_time(Columns(line, 10, 14));
    int difference = velmox::TimeToMinutes(new_time) - velmox::TimeToMinutes(time);
    bool continues = new_hub == hub && new_date == date && velmox::SaturateToInt16(difference) < max_time;
    if (!continues) {
      record(hub, date, time, imported, exported);
      hub = new_hub, date = new_date, time = new_time;
      imported = exported = 0;
    }
    exporting = line.find("Exporting") != std::string::npos;
  }
  record(hub, date, time, imported, exported);
  return runs;
}

// The offsets at which a line starts right after a CR LF line end: where the
// BBS may go on writing after a condensing.
std::vector<std::size_t> CutPoints(const std::string& log) {
  velmox::MemoryFileSystem fs;
  fs.WriteFile("log", log);
  auto file = fs.OpenForReading("log");
  velmox::TextReader reader(*file, velmox::kLogColumnsRead);
  std::vector<std::size_t> cuts{0};
  reader.ForEachLine([&](const velmox::TextLine& line) {
    if (line.start >= 2 && log.compare(line.start - 2, 2, "\r\n") == 0) cuts.push_back(line.start);
  });
  std::size_t end = reader.text_end();
  if (end >= 2 && log.compare(end - 2, 2, "\r\n") == 0 && cuts.back() != end) cuts.push_back(end);
  return cuts;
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
  Check(velmox::test::RunsFound(log, settings.MaxTime) == PlainRuns(log, settings.MaxTime),
        "the scan finds the runs a plain reading of the rules finds");

  velmox::RunTable table;
  std::string condensed = velmox::test::CondenseOnce(log, settings, table);
  if (condensed != log) {
    // The header, one 37-column line per finished run, then the log's own
    // lines from the open run's first header to the end of its text.
    std::vector<std::string> lines = velmox::fuzz::PlainLines(condensed);
    Check(lines.size() >= 4 && condensed.compare(0, 9, "; Velmox ") == 0, "the condensed log has its header");
    std::size_t at = 0;
    for (int i = 0; i < 4; ++i) at = condensed.find("\r\n", at) + 2;
    while (at < condensed.size() && condensed[at] == '>') {
      std::size_t end = condensed.find("\r\n", at);
      Check(end == at + 37, "a condensed line has 37 characters and ends with CR LF");
      at = end + 2;
    }
    std::string text = log.substr(0, std::min(log.find('\x1A'), log.size()));
    Check(text.size() >= condensed.size() - at && text.compare(text.size() - (condensed.size() - at),
                                                              std::string::npos, condensed, at) == 0,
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
  std::vector<std::size_t> cuts = CutPoints(log);
  std::size_t step = cuts.size() / 24 + 1;
  for (std::size_t i = 0; i < cuts.size(); i += step) {
    std::string before = log.substr(0, cuts[i]), after = log.substr(cuts[i]);
    velmox::RunTable ignored;
    Check(velmox::test::RunsFound(velmox::test::CondenseOnce(before, settings, ignored) + after, settings.MaxTime) ==
              velmox::test::RunsFound(before + after, settings.MaxTime),
          "a scan of the condensed log and what follows finds the runs of the log and what follows");
  }
  return 0;
}
