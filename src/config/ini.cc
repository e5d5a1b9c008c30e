#include "config/ini.h"

#include <algorithm>

#include "platform/line_ends.h"
#include "platform/text_reader.h"
#include "text/text.h"

namespace velmox {

namespace {

constexpr std::size_t kIniBlock = 16 * 1024;

}  // namespace

bool OpensSection(std::string_view line, std::string_view section) {
  return line.size() >= section.size() + 2 && line[0] == '[' && line[section.size() + 1] == ']' &&
         EqualsCaseBlind(line.substr(1, section.size()), section);
}

bool IsSectionHeader(std::string_view line) { return !line.empty() && line[0] == '['; }

bool SetsKey(std::string_view line, std::string_view key) { return StartsWithCaseBlind(line, key); }

std::string_view ValueIn(std::string_view line) {
  std::size_t equals = line.find('=');
  return equals == std::string_view::npos ? line : line.substr(equals + 1);
}

std::string_view KeyNameIn(std::string_view line) {
  return TrimSpaces(line.substr(0, std::min(line.find('='), line.size())));
}

bool IsNearName(std::string_view written, std::string_view name) {
  return EditDistanceCaseBlind(written, name) <= std::max<std::size_t>(2, name.size() / 3);
}

std::optional<std::string> NearestName(std::string_view written, const std::vector<std::string>& names) {
  std::optional<std::string> best;
  std::size_t best_distance = 0;
  for (const std::string& name : names) {
    if (!IsNearName(written, name)) continue;
    std::size_t d = EditDistanceCaseBlind(written, name);
    if (!best || d < best_distance) {
      best_distance = d;
      best = name;
    }
  }
  return best;
}

std::string GetIniValue(const IniLookup& ini, std::string_view section, std::string_view key,
                        std::string_view default_value) {
  ini.progress.Step();
  ini.file.Seek(0);

  // Of the other lines only their first characters are kept: enough to tell
  // a section header or the key, so that a long line costs no memory.
  TextReader reader(ini.file, std::max(section.size() + 2, key.size()), kIniBlock);
  TextLine line;
  for (;;) {
    if (!reader.Next(line)) return std::string(default_value);
    if (OpensSection(line.text, section)) break;
  }
  for (;;) {
    if (!reader.Next(line)) return std::string(default_value);
    if (SetsKey(line.text, key)) break;
    if (IsSectionHeader(line.text)) return std::string(default_value);
  }
  // The key line, read again whole.
  ini.file.Seek(line.start);
  TextReader whole(ini.file, TextReader::kWholeLine, kIniBlock);
  whole.Next(line);
  return std::string(ValueIn(line.text));
}

std::optional<NotFound> WhyNotFound(ReadableFile& ini, std::string_view section, std::string_view key) {
  // Line ends first: a file without a CR is one line to every lookup.
  if (SpotLineEnds(ini).lf_only()) return NotFound{NotFound::Kind::kLfOnly, 0, ""};

  ini.Seek(0);
  constexpr std::size_t kColumns = 80;
  TextReader reader(ini, kColumns, kIniBlock);
  TextLine line;
  bool found = false;
  while (reader.Next(line)) {
    if (OpensSection(line.text, section)) {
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
    bool mark = std::string_view(start, n) == kUtf8ByteOrderMark;
    return NotFound{mark ? NotFound::Kind::kByteOrderMark : NotFound::Kind::kNoSection, 0, ""};
  }
  while (reader.Next(line)) {
    std::string_view text = line.text;
    if (IsSectionHeader(text)) break;
    if (SetsKey(text, key)) return NotFound{NotFound::Kind::kNoValue, line.start, ""};
    std::string_view name = KeyNameIn(text);
    if (name.empty()) continue;
    if (text[0] == ' ' && EqualsCaseBlind(name, key)) {
      return NotFound{NotFound::Kind::kLeadingSpace, line.start, std::string(name)};
    }
    if (IsNearName(name, key)) return NotFound{NotFound::Kind::kNearKey, line.start, std::string(name)};
  }
  return std::nullopt;
}

std::string NotFoundWords(const NotFound& cause, std::string_view section, std::string_view key, std::uint64_t line) {
  const std::string on_line = "line " + std::to_string(line);
  switch (cause.kind) {
    case NotFound::Kind::kLfOnly:
      return "the INI file's lines end with LF only, so velmox reads it as one line; convert it with unix2dos";
    case NotFound::Kind::kNoSection: return "there is no [" + std::string(section) + "] section";
    case NotFound::Kind::kByteOrderMark:
      return "there is no [" + std::string(section) +
             "] section: the INI file starts with a UTF-8 byte-order mark (as Notepad writes it), which velmox reads "
             "as part of the first line; save the file without it (as ANSI)";
    case NotFound::Kind::kNoValue: return on_line + " gives " + std::string(key) + " no value";
    case NotFound::Kind::kLeadingSpace:
      return on_line + " begins with a space, so '" + cause.written + "' there is no key line";
    case NotFound::Kind::kNearKey:
      return "the key on " + on_line + " is '" + cause.written + "', not '" + std::string(key) + "'";
  }
  return "";
}

std::optional<std::string> WhyNotFoundInWords(ReadableFile& ini, std::string_view section, std::string_view key) {
  std::optional<NotFound> cause = WhyNotFound(ini, section, key);
  if (!cause) return std::nullopt;
  return NotFoundWords(*cause, section, key, EditorLineNumbers(ini, {cause->offset})[0]);
}

}  // namespace velmox
