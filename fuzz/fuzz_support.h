// What the fuzz targets share: a plain, slow reading of a text file by the
// same rule as the line reader, to check the line reader against.
#ifndef VELMOX_FUZZ_FUZZ_SUPPORT_H_
#define VELMOX_FUZZ_FUZZ_SUPPORT_H_

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/ini.h"
#include "platform/progress.h"
#include "support/memory_file_system.h"

namespace velmox::fuzz {

// An INI file on a virtual disk, for lookups whose progress nobody sees.
struct IniOnDisk {
  explicit IniOnDisk(const std::string& text) : file(Open(fs, text)) {}
  static std::unique_ptr<ReadableFile> Open(MemoryFileSystem& fs, const std::string& text) {
    fs.WriteFile("VELMOX.INI", text);
    return fs.OpenForReading("VELMOX.INI");
  }
  MemoryFileSystem fs;
  NoProgress progress;
  std::unique_ptr<ReadableFile> file;
  IniLookup lookup{*file, progress};
};

// Stops the run when a property does not hold; libFuzzer keeps the input.
inline void Check(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "property failed: %s\n", what);
    std::abort();
  }
}

// The lines of a text file, byte by byte.
inline std::vector<std::string> PlainLines(std::string_view bytes) {
  if (std::size_t z = bytes.find('\x1A'); z != std::string_view::npos) bytes = bytes.substr(0, z);
  std::vector<std::string> lines;
  std::string line;
  bool open = false;  // a byte of a line not yet ended has been seen
  bool after_text_lf = false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char c = bytes[i];
    open = true;
    if (c == '\0') {
      after_text_lf = false;
    } else if (c == '\r' && !after_text_lf) {
      lines.push_back(line);
      line.clear();
      open = false;
      if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else {
      line += c;
      after_text_lf = c == '\n';
    }
  }
  if (open) lines.push_back(line);
  return lines;
}

}  // namespace velmox::fuzz

#endif  // VELMOX_FUZZ_FUZZ_SUPPORT_H_
