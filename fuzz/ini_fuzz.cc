// GetIniValue and ReadSettings on any INI bytes, and velmox-check's lint of
// the same bytes.  The first two bytes choose the section and the key; the
// rest is the file.
#include <cstdint>
#include <string>

#include "config/ini.h"
#include "config/ini_lint.h"
#include "config/settings.h"
#include "fuzz_support.h"
#include "support/memory_file_system.h"
#include "text/text.h"

using velmox::fuzz::Check;

namespace {

// The lookup, done the plain way on the whole file.
std::string PlainLookup(const std::string& file, const std::string& section, const std::string& key,
                        const std::string& fallback) {
  std::vector<std::string> lines = velmox::fuzz::PlainLines(file);
  std::string header = velmox::UpperCase("[" + section + "]");
  std::size_t i = 0;
  while (i < lines.size() && velmox::UpperCase(lines[i]).rfind(header, 0) != 0) ++i;
  for (++i; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (velmox::UpperCase(line).rfind(velmox::UpperCase(key), 0) == 0) {
      std::size_t equals = line.find('=');
      return equals == std::string::npos ? line : line.substr(equals + 1);
    }
    if (!line.empty() && line[0] == '[') break;
  }
  return fallback;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const char* const kSections[] = {"Config", "Options", "Colors", "c"};
  static const char* const kKeys[] = {"LogFile", "NumRuns", "Hub1Token", "Hub1", "A", "Hub12Color"};
  if (size < 2) return 0;
  std::string section = kSections[data[0] % 4];
  std::string key = kKeys[data[1] % 6];
  std::string file(reinterpret_cast<const char*>(data + 2), size - 2);

  velmox::fuzz::IniOnDisk on_disk(file);
  const velmox::IniLookup& ini = on_disk.lookup;
  Check(velmox::GetIniValue(ini, section, key, "<none>") == PlainLookup(file, section, key, "<none>"),
        "the lookup finds what a plain reading of the file finds");

  velmox::Settings settings;
  velmox::ReadSettings(ini, settings);
  Check(settings.HubCount >= 0 && settings.HubCount <= 25, "at most 25 hubs");
  for (int k = 0; k < settings.HubCount; ++k) Check(!settings.Hubs[k].HubToken.empty(), "hub tokens are not empty");
  Check(settings.NumRuns <= 100, "NumRuns is at most 100");
  Check(settings.CondenseLog ==
            (velmox::UpperCase(PlainLookup(file, "Options", "CondenseLog", "No")).find('Y') != std::string::npos),
        "CondenseLog is on when its value holds a Y");

  // The lint reads the lines as the lookups do: it finds a line for a key
  // exactly when a lookup finds a value (whatever the default).
  velmox::IniLint lint = velmox::LintIniLines(*on_disk.file);
  for (const velmox::IniKey& known : velmox::kIniKeys) {
    std::string name = known.KeyFor(1);
    bool found = velmox::GetIniValue(ini, known.section, name, "a") ==
                 velmox::GetIniValue(ini, known.section, name, "b");
    Check(found == (lint.key_lines.count(velmox::UpperCase(name)) > 0), "the lint finds the line a lookup reads");
  }
  return 0;
}
