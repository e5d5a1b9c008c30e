#include "config/ini.h"

#include <cerrno>

#include "platform/text_reader.h"
#include "text/text.h"

namespace velmox {

namespace {
constexpr std::size_t kIniBlock = 16 * 1024;
}

std::string GetIniValue(const IniLookup& ini, std::string_view section, std::string_view key,
                        std::string_view default_value) {
  ini.progress.Step();

  std::unique_ptr<ReadableFile> file;
  try {
    file = ini.fs.OpenForReading(ini.file);
  } catch (const FileError& e) {
    if (e.error() != ENOENT) throw;
    // A missing file is created empty, and so holds no key.
    ini.fs.CreateIfMissing(ini.file);
    return std::string(default_value);
  }

  TextReader reader(*file, TextReader::kWholeLine, kIniBlock);
  std::string header = "[" + std::string(section) + "]";
  TextLine line;
  for (;;) {
    if (!reader.Next(line)) return std::string(default_value);
    if (StartsWithCaseBlind(line.text, header)) break;
  }
  for (;;) {
    if (!reader.Next(line)) return std::string(default_value);
    if (StartsWithCaseBlind(line.text, key)) {
      std::size_t equals = line.text.find('=');
      if (equals == std::string_view::npos) return std::string(line.text);
      return std::string(line.text.substr(equals + 1));
    }
    if (!line.text.empty() && line.text[0] == '[') return std::string(default_value);
  }
}

}  // namespace velmox
