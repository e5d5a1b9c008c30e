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

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// How every lookup reads a line of the INI file (the lint of velmox-check
// reads the lines by the same rules): a line that begins with "[section]"
// (letters compared case-blind) opens that section; any line that begins
// with '[' ends the section before; a line sets the key it begins with; its
// value is what follows its first '=' (the whole line when it has none).
bool OpensSection(std::string_view line, std::string_view section);
bool IsSectionHeader(std::string_view line);
bool SetsKey(std::string_view line, std::string_view key);
std::string_view ValueIn(std::string_view line);
// The key's name as a line writes it, for the findings about it: what
// stands before the first '=' (the whole line when it has none), the spaces
// around it dropped.
std::string_view KeyNameIn(std::string_view line);

// The one rule for a name that is near a known one, so likely a typo of it:
// at most a third of the known name's letters (2 for a short name) differ.
bool IsNearName(std::string_view written, std::string_view name);
// The known name nearest to `written`, when one is near.
std::optional<std::string> NearestName(std::string_view written, const std::vector<std::string>& names);

// The three bytes a "UTF-8" INI file of Notepad starts with.
inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// Why a lookup of `key` in `section` finds no value, when there is more to
// say than that the key is missing: the file's lines end with LF only, so it
// reads as one line; there is no such section (or a UTF-8 byte-order mark
// hides it, when the file starts with one); the key's line gives no
// value; the key's line begins with a space; or a key of a near name stands
// there ("Logfile" for "LogFile").  Reads the open file from its start.
struct NotFound {
  enum class Kind { kLfOnly, kNoSection, kByteOrderMark, kNoValue, kLeadingSpace, kNearKey };
  Kind kind;
  std::uint64_t offset = 0;  // of the line it is about (kNoValue, kLeadingSpace, kNearKey)
  std::string written;       // the key as written there (kLeadingSpace, kNearKey)
};
std::optional<NotFound> WhyNotFound(ReadableFile& ini, std::string_view section, std::string_view key);
// In words, the line it is about being `line` as an editor numbers it.
std::string NotFoundWords(const NotFound& cause, std::string_view section, std::string_view key, std::uint64_t line);
// Both, the line numbered as an editor does (EditorLineNumbers).
std::optional<std::string> WhyNotFoundInWords(ReadableFile& ini, std::string_view section, std::string_view key);

}  // namespace velmox

#endif  // VELMOX_CONFIG_INI_H_
