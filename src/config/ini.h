// Looking up one value in the INI file.  Each lookup reads the file from its
// start: the first section header "[name]" (letters compared case-blind), then
// the first line of that section that begins with the key; the value is what
// follows the line's first "=" (the whole line when it has none).  A missing
// section or key gives the default.
//
// A run opens the INI file once: every lookup reads that open file again
// from its start, so that a file put under its name meanwhile (a FIFO, a
// link) is never opened, and no lookup creates a file.
#ifndef VELMOX_CONFIG_INI_H_
#define VELMOX_CONFIG_INI_H_

#include <optional>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "platform/progress.h"

namespace velmox {

// Where lookups go: the open INI file, and the progress that takes one step
// for every lookup.
struct IniLookup {
  ReadableFile& file;
  Progress& progress;
};

std::string GetIniValue(const IniLookup& ini, std::string_view section, std::string_view key,
                        std::string_view default_value);

// The three bytes a "UTF-8" INI file of Notepad starts with.
inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// Why a lookup of `key` in `section` finds no value, when there is more to
// say than that the key is missing: the file's lines end with LF only, so it
// reads as one line; there is no such section; or a key of a near name
// stands there ("Logfile" for "LogFile").  Reads the open file from its start.
std::optional<std::string> WhyNotFound(ReadableFile& ini, std::string_view section, std::string_view key);

}  // namespace velmox

#endif  // VELMOX_CONFIG_INI_H_
