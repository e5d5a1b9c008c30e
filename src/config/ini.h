// Looking up one value in the INI file.  Each lookup reads the file from its
// start: the first section header "[name]" (letters compared case-blind), then
// the first line of that section that begins with the key; the value is what
// follows the line's first "=" (the whole line when it has none).  A missing
// section or key gives the default.
#ifndef VELMOX_CONFIG_INI_H_
#define VELMOX_CONFIG_INI_H_

#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "platform/progress.h"

namespace velmox {

// Where lookups go: the INI file, the disk it is on, and the progress that
// takes one step for every lookup.
struct IniLookup {
  FileSystem& fs;
  Progress& progress;
  std::string file;
};

std::string GetIniValue(const IniLookup& ini, std::string_view section, std::string_view key,
                        std::string_view default_value);

}  // namespace velmox

#endif  // VELMOX_CONFIG_INI_H_
