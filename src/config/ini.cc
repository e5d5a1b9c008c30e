#include "config/ini.h"

#include <algorithm>

#include "platform/text_reader.h"
#include "text/text.h"

namespace velmox {

namespace {

constexpr std::size_t kIniBlock = 16 * 1024;

std::string SectionHeader(std::string_view section) { return "[" + std::string(section) + "]"; }

}  // namespace

std::string GetIniValue(const IniLookup& ini, std::string_view section, std::string_view key,
                        std::string_view default_value) {
  ini.progress.Step();
  ini.file.Seek(0);

  // Of the other lines only their first characters are kept: enough to tell
  // a section header or the key, so that a long line costs no memory.
  std::string header = SectionHeader(section);
  TextReader reader(ini.file, std::max(header.size(), key.size()), kIniBlock);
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
  ini.file.Seek(line.start);
  TextReader whole(ini.file, TextReader::kWholeLine, kIniBlock);
  whole.Next(line);
  std::size_t equals = line.text.find('=');
  if (equals == std::string_view::npos) return std::string(line.text);
  return std::string(line.text.substr(equals + 1));
}

std::optional<std::string> WhyNotFound(ReadableFile& ini, std::string_view section, std::string_view key) {
  // Line ends first: a file without a CR is one line to every lookup.
  ini.Seek(0);
  bool cr = false, lf = false;
  {
    char block[kIniBlock];
    while (std::size_t n = ini.Read(block, sizeof block)) {
      std::string_view bytes(block, n);
      std::size_t end = std::min(bytes.find('\x1A'), bytes.size());
      bytes = bytes.substr(0, end);
      cr = cr || bytes.find('\r') != std::string_view::npos;
      lf = lf || bytes.find('\n') != std::string_view::npos;
      if (end < n) break;
    }
  }
  if (lf && !cr) {
    return std::string(
        "the INI file's lines end with LF only, so velmox reads it as one line; convert it with unix2dos");
  }

  ini.Seek(0);
  constexpr std::size_t kColumns = 80;
  TextReader reader(ini, kColumns, kIniBlock);
  TextLine line;
  std::uint64_t number = 0;
  bool found = false;
  const std::string header = SectionHeader(section);
  while (reader.Next(line)) {
    ++number;
    if (StartsWithCaseBlind(line.text, header)) {
      found = true;
      break;
    }
  }
  if (!found) {
    ini.Seek(0);
    char start[3] = {};
    std::size_t n = 0;
    while (n < sizeof start) {
      std::size_t got = ini.Read(start + n, sizeof start - n);
      if (got == 0) break;
      n += got;
    }
    if (n == sizeof start && std::string_view(start, n) == kUtf8ByteOrderMark) {
      return "there is no [" + std::string(section) + "] section: the INI file starts with a UTF-8 byte-order mark " +
             "(as Notepad writes it), which velmox reads as part of the first line; save the file without it (as " +
             "ANSI)";
    }
    return "there is no [" + std::string(section) + "] section";
  }
  while (reader.Next(line)) {
    ++number;
    std::string_view text = line.text;
    if (!text.empty() && text[0] == '[') break;
    if (StartsWithCaseBlind(text, key)) {
      return "line " + std::to_string(number) + " gives " + std::string(key) + " no value";
    }
    std::string_view name = TrimSpaces(text.substr(0, std::min(text.find('='), text.size())));
    if (name.empty()) continue;
    bool near = EditDistanceCaseBlind(name, key) <= std::max<std::size_t>(2, key.size() / 4);
    if (!text.empty() && text[0] == ' ' && EqualsCaseBlind(name, key)) {
      return "line " + std::to_string(number) + " begins with a space, so '" + std::string(name) +
             "' there is no key line";
    }
    if (near) {
      return "the key on line " + std::to_string(number) + " is '" + std::string(name) + "', not '" + std::string(key) +
             "'";
    }
  }
  return std::nullopt;
}

}  // namespace velmox
