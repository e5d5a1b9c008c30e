// One whole run on the virtual disk.  The first two bytes give the length of
// the INI file, which follows; the rest is the log.
#include <cstdint>
#include <sstream>
#include <string>

#include "config/ini.h"
#include "config/settings.h"
#include "driver/velmox.h"
#include "fuzz_support.h"
#include "support/memory_file_system.h"

using velmox::fuzz::Check;

namespace {

int Run(velmox::MemoryFileSystem& fs) {
  velmox::NullBackend backend;
  velmox::Console console(backend);
  std::ostringstream errors;
  return velmox::RunVelmox({}, fs, console, errors);
}

std::vector<std::string> Split(std::string_view text, std::string_view separator) {
  std::vector<std::string> parts;
  for (std::size_t at; (at = text.find(separator)) != std::string_view::npos;
       text.remove_prefix(at + separator.size())) {
    parts.emplace_back(text.substr(0, at));
  }
  parts.emplace_back(text);
  return parts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::size_t ini_size = std::min<std::size_t>((data[0] << 8 | data[1]), size - 2);
  std::string ini(reinterpret_cast<const char*>(data + 2), ini_size);
  std::string log(reinterpret_cast<const char*>(data + 2 + ini_size), size - 2 - ini_size);

  velmox::MemoryFileSystem fs;
  fs.WriteFile("VELMOX.INI", ini);
  fs.WriteFile("sorvik.log", log);
  int status = Run(fs);
  Check(status == 0 || status == 1, "the exit status is 0 or 1");

  // What the run read from the INI file.
  velmox::fuzz::IniOnDisk on_disk(ini);
  const velmox::IniLookup& lookup = on_disk.lookup;
  velmox::Settings s;
  s.LogFile = velmox::GetIniValue(lookup, "Config", "LogFile", "");
  s.OutputFile = velmox::GetIniValue(lookup, "Config", "OutputFile", "");
  velmox::ReadSettings(lookup, s);

  std::optional<std::string> log_now = fs.ReadFile("sorvik.log");
  if (status != 0) {
    Check(!log_now || *log_now == log, "a run that fails leaves the log as it was");
    return 0;
  }
  Check(s.LogFile == "sorvik.log" || fs.ReadFile(s.LogFile).has_value(), "a complete run had a log");
  if (s.CondenseLog && s.LogFile == "sorvik.log") {
    std::string condensed = *log_now;
    Check(Run(fs) == 0 && *fs.ReadFile("sorvik.log") == condensed, "condensing the condensed log reproduces it");
  }

  // The bulletin's layout, when no text from the INI file brings CRs of its own.
  std::optional<std::string> bulletin = fs.ReadFile(s.OutputFile);
  Check(bulletin.has_value(), "a complete run writes the bulletin");
  bool own_crs = (s.FirstLine + s.TitleText + s.LastLine).find('\r') != std::string::npos;
  for (int k = 0; k < s.HubCount; ++k) own_crs = own_crs || s.Hubs[k].HubText.find('\r') != std::string::npos;
  if (own_crs) return 0;
  Check(bulletin->rfind(s.FirstLine, 0) == 0, "the bulletin begins with FirstLine");
  std::string closing = "@X07" + s.LastLine;
  Check(bulletin->size() >= closing.size() &&
            bulletin->compare(bulletin->size() - closing.size(), closing.size(), closing) == 0,
        "the bulletin ends with @X07 and LastLine");
  std::vector<std::string> lines = Split(std::string_view(*bulletin).substr(s.FirstLine.size()), "\r\n");
  Check(lines.size() >= 7, "seven lines and the run rows");
  std::size_t rows = lines.size() - 7;
  Check(rows <= static_cast<std::size_t>(s.NumRuns > 0 ? s.NumRuns : 0), "at most NumRuns rows");
  Check(lines[0].size() == 83 && lines[1].size() == 87 && lines[2].size() == 99, "the lines above the rows");
  Check(lines[3].size() == 155 && lines[4 + rows].size() == 155, "the bar lines have 155 bytes");
  // A run row has 155 bytes when its date and time hold 8 and 5 characters;
  // spaces at their ends are trimmed away.
  for (std::size_t r = 4; r < 4 + rows; ++r) {
    Check(lines[r].size() <= 155 && lines[r].size() >= 155 - 13, "a run row has 142 to 155 bytes");
  }
  Check(lines[5 + rows].size() == 87 && lines[6 + rows].size() == 83 + closing.size(), "the lines below the rows");
  return 0;
}
