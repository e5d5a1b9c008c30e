#include "config/ini.h"

#include <algorithm>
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

  // Of the other lines only their first characters are kept: enough to tell
  // a section header or the key, so that a long line costs no memory.
  std::string header = "[" + std::string(section) + "]";
  TextReader reader(*file, std::max(header.size(), key.size()), kIniBlock);
  TextLine line;
  for (;;) {
    if (!reader.Next(line)) return std::string(default_value);
    if (StartsWithCaseBlind(line.text, header)) break;
  }
  for (;;) {
    if (!reader.Next(line)) return std::string(default_value);
    if (StartsWithCaseBlind(line.text, key)) break;
    if (!line.text.empty() && line.text[0] == '[') return std::string(default_value);
  }
  // The key line, read again whole.
  file->Seek(line.start);
  TextReader whole(*file, TextReader::kWholeLine, kIniBlock);
  whole.Next(line);
  std::size_t equals = line.text.find('=');
  if (equals == std::string_view::npos) return std::string(line.text);
  return std::string(line.text.substr(equals + 1));
}

}  // namespace velmox
