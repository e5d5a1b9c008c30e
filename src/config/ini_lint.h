// velmox-check's lint of the INI file's lines: the lines read as every
// lookup reads them (ini.h), each told of what velmox makes of it where that
// may not be what was meant.  A finding names its line by the offset of the
// line's first byte; the caller numbers the lines as an editor does, once.
#ifndef VELMOX_CONFIG_INI_LINT_H_
#define VELMOX_CONFIG_INI_LINT_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace velmox {

struct LineFinding {
  std::optional<std::uint64_t> offset;  // of the line it is about; none: the file as a whole
  bool error;                           // else a warning
  std::string message;
  // When set, the message ends with the number of the line at this offset.
  std::optional<std::uint64_t> ends_with_line_at;
  // LogFile or OutputFile, when the finding tells why that lookup finds
  // nothing: the run's check of that name then says it, naming the line.
  std::string_view explains;
  // The run does not read the line as written (a byte-order mark before a
  // section or key, a line it passes over or reads as part of another):
  // velmox says so at every run, not velmox-check alone.
  bool changes_reading = false;
};

struct IniLint {
  // Findings of the lines listed at most; a file of a million bad lines
  // gets a count of the rest.
  static constexpr std::size_t kMostListed = 200;

  std::vector<LineFinding> findings;
  std::uint64_t unlisted = 0;  // findings beyond kMostListed
  bool unlisted_errors = false;
  // Each key velmox reads (upper-cased, "HUB7TEXT" for hub 7) with the
  // offset of the line it reads it from.
  std::map<std::string, std::uint64_t> key_lines;
  // The Text and Color keys of hubs, by upper-cased key: the hub's number as
  // written, the key's part after it, and the line.
  struct HubPart {
    std::string number;
    std::string_view name;
    std::uint64_t offset;
  };
  std::map<std::string, HubPart> hub_parts;
  // The whole file reads as one line (LF line ends only): every lookup
  // gives its default, and the run's check of LogFile says why.
  bool lf_only = false;
};

// Reads the file from its start as a stream, keeping a few columns of each
// line, so that memory does not grow with its size or its longest line.
IniLint LintIniLines(ReadableFile& ini);

}  // namespace velmox

#endif  // VELMOX_CONFIG_INI_LINT_H_
