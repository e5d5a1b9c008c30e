#include "config/ini_lint.h"

#include <algorithm>
#include <set>

#include "config/ini.h"
#include "config/settings.h"
#include "platform/line_ends.h"
#include "platform/text_reader.h"
#include "text/text.h"

namespace velmox {

namespace {

// Of each line the lint holds this many characters: more than any key or
// section name velmox knows, and as much of a value as a finding shows.
constexpr std::size_t kKeptColumns = 160;

// "Hub<n><part>": the number as written, and whether velmox looks it up (1
// to Settings::kMaxHubs, no leading zero); the part may be misspelt.
struct HubKey {
  std::string number;
  std::string part;
  bool readable;
};
std::optional<HubKey> ParseHubKey(std::string_view key) {
  if (!StartsWithCaseBlind(key, "Hub")) return std::nullopt;
  std::size_t digits = 3;
  while (digits < key.size() && key[digits] >= '0' && key[digits] <= '9') ++digits;
  if (digits == 3) return std::nullopt;
  std::string number(key.substr(3, digits - 3));
  bool readable = number[0] != '0' && number.size() <= 2 && std::stoi(number) <= Settings::kMaxHubs;
  return HubKey{number, std::string(key.substr(digits)), readable};
}

// The entry of the key table for a key as written ("Hub7Text" is the hub
// key Text), or none.
const IniKey* KnownKey(std::string_view section, std::string_view key) {
  std::optional<HubKey> hub = ParseHubKey(key);
  const IniKey* known = FindIniKey(section, hub ? std::string_view(hub->part) : key);
  return known && known->of_hub() == hub.has_value() ? known : nullptr;
}

// The keys of a section, those of a hub with the number `hub_number`.
std::vector<std::string> KeysOf(std::string_view section, std::string_view hub_number) {
  std::vector<std::string> keys;
  for (const IniKey& key : kIniKeys) {
    if (!EqualsCaseBlind(key.section, section)) continue;
    keys.push_back(key.of_hub() ? "Hub" + std::string(hub_number) + std::string(key.name) : std::string(key.name));
  }
  return keys;
}

bool IsHubToken(const IniKey& key) {
  const auto* hub_field = std::get_if<std::string HubEntry::*>(&key.field);
  return hub_field && *hub_field == &HubEntry::HubToken;
}

class Linter {
 public:
  IniLint Run(ReadableFile& ini) {
    LineEndSpotter ends = SpotLineEnds(ini, IniLint::kMostListed);
    ini.Seek(0);
    TextReader reader(ini, kKeptColumns);
    TextLine line;
    std::optional<std::uint64_t> last;
    while (reader.Next(line)) {
      last = line.start;
      CheckLine(line);
    }
    if (reader.ended_at_ctrl_z() && TextAfter(ini, reader.text_end() + 1)) {
      Passed(last.value_or(0), false, "a Ctrl-Z (0x1A) ends the file here: velmox reads nothing after it");
    }
    // A file of LF line ends only reads as one line: the run's check of
    // LogFile says so, for the whole file.
    lint_.lf_only = ends.lf_only();
    if (!lint_.lf_only) {
      for (std::uint64_t lf : ends.first_text_lfs()) {
        Passed(lf, true,
               "this line ends with LF only, so velmox reads it and the next line as one line; convert it with "
               "unix2dos (in the dos2unix package)");
      }
      if (ends.text_lfs() > ends.first_text_lfs().size()) {
        lint_.unlisted += ends.text_lfs() - ends.first_text_lfs().size();
        lint_.unlisted_errors = true;
      }
    }
    return std::move(lint_);
  }

 private:
  // A finding of a line, while there are not too many.
  LineFinding& Add(std::uint64_t offset, bool error, std::string message, std::string_view explains = {}) {
    if (lint_.findings.size() >= IniLint::kMostListed) {
      ++lint_.unlisted;
      lint_.unlisted_errors = lint_.unlisted_errors || error;
      return discarded_;
    }
    lint_.findings.push_back(LineFinding{offset, error, std::move(message), std::nullopt, explains});
    return lint_.findings.back();
  }
  // A finding of a line the run does not read as written.
  LineFinding& Passed(std::uint64_t offset, bool error, std::string message, std::string_view explains = {}) {
    LineFinding& finding = Add(offset, error, std::move(message), explains);
    finding.changes_reading = true;
    return finding;
  }

  // Whether anything but line ends and NULs stands from `offset` on.
  static bool TextAfter(ReadableFile& ini, std::uint64_t offset) {
    ini.Seek(offset);
    char block[4096];
    while (std::size_t n = ini.Read(block, sizeof block)) {
      for (std::size_t i = 0; i < n; ++i) {
        if (block[i] != '\r' && block[i] != '\n' && block[i] != '\0' && block[i] != '\x1A') return true;
      }
    }
    return false;
  }

  void CheckLine(const TextLine& l) {
    std::string_view text = l.text;
    const bool cut = l.length > text.size();
    const std::string more = cut ? "..." : "";
    if (l.start == 0 && text.starts_with(kUtf8ByteOrderMark)) {
      // Before a comment it does no harm.
      std::string_view rest = text.substr(kUtf8ByteOrderMark.size());
      bool harmless = rest.empty() || rest[0] == ';';
      LineFinding& mark =
          Add(l.start, !harmless,
              "the file starts with a UTF-8 byte-order mark (as Notepad writes it), which velmox reads as part of this "
              "line" +
                  std::string(harmless ? "" : ", so it never sees the line as written") +
                  "; save the file without it (as ANSI)");
      if (harmless) return;
      mark.changes_reading = true;
      // The lines that follow belong to no section velmox reads.
      in_section_ = true;
      section_.clear();
      return;
    }
    if (IsSectionHeader(text)) {
      in_section_ = true;
      section_.clear();
      std::size_t close = text.find(']');
      if (close == std::string_view::npos && cut) {
        Add(l.start, false, "unknown section " + std::string(text) + more);
        return;
      }
      if (close == std::string_view::npos) {
        Add(l.start, false, "a section header without ']': no section matches it");
        return;
      }
      std::string_view name = text.substr(1, close - 1);
      auto known = std::find_if(std::begin(kIniSections), std::end(kIniSections),
                                [&](std::string_view s) { return OpensSection(text, s); });
      if (known == std::end(kIniSections)) {
        // A misspelt name: its keys keep their defaults.
        std::optional<std::string> near = NearestName(name, std::vector<std::string>(std::begin(kIniSections),
                                                                                     std::end(kIniSections)));
        LineFinding& finding = Add(l.start, near.has_value(),
                                   "unknown section [" + std::string(name) + "]" +
                                       (near ? "; did you mean [" + *near + "]?" : ""));
        finding.changes_reading = near.has_value();
      } else if (!sections_seen_.insert(std::string(*known)).second) {
        Passed(l.start, false,
               "a second [" + std::string(*known) +
                   "] section: velmox reads only the first, so its keys are never "
                   "read");
      } else {
        section_ = *known;
      }
      return;
    }
    if (text.empty() || text[0] == ';') return;
    if (!in_section_) {
      Passed(l.start, false, "outside any section: velmox never reads this line");
      return;
    }
    if (section_.empty()) return;
    if (text[0] == ' ') {
      if (const IniKey* known = KnownKey(section_, KeyNameIn(text))) {
        Passed(l.start, false, "begins with a space, so velmox does not read it as a setting",
               known->read_first ? known->name : std::string_view());
      }
      return;
    }
    CheckKeyLine(l, cut);
  }

  void CheckKeyLine(const TextLine& l, bool cut) {
    std::string_view text = l.text;
    const std::string more = cut ? "..." : "";
    std::size_t equals = text.find('=');
    // A cut line without '=' in what is kept may have one further on; its
    // key is longer than any known one either way.
    bool no_equals = equals == std::string_view::npos && !cut;
    // The line begins with no space, so a name shorter than what stands
    // before the '=' has spaces after it.
    std::string_view key = KeyNameIn(text);
    const bool spaces_after_key = key.size() != std::min(equals, text.size());
    std::string_view value = ValueIn(text);

    std::optional<HubKey> hub = section_ == "Config" ? ParseHubKey(key) : std::nullopt;
    if (hub && !hub->readable) {
      Passed(l.start, false,
             std::string(key) + " is never read: hubs are numbered 1 to " + std::to_string(Settings::kMaxHubs) +
                 ", without leading zeros");
      return;
    }
    std::vector<std::string> keys = KeysOf(section_, hub ? hub->number : "1");
    auto exact = std::find_if(keys.begin(), keys.end(), [&](const std::string& k) { return EqualsCaseBlind(k, key); });
    // The key a lookup takes this line for.
    auto read_as = std::find_if(keys.begin(), keys.end(), [&](const std::string& k) { return SetsKey(text, k); });
    if (exact == keys.end()) {
      if (read_as != keys.end()) {
        lint_.key_lines.emplace(UpperCase(*read_as), l.start);
        Add(l.start, false, "velmox reads this line as " + *read_as + " (it matches a key at the start of the line)");
      } else if (no_equals) {
        Add(l.start, false, "not a setting (no '='); velmox ignores it");
      } else if (std::optional<std::string> near = NearestName(key, keys)) {
        // A misspelt key: its setting keeps its default.
        const IniKey* meant = KnownKey(section_, *near);
        Passed(l.start, true,
               "unknown key '" + std::string(key) + "' in [" + section_ + "]; did you mean '" + *near + "'?",
               meant && meant->read_first ? meant->name : std::string_view());
      } else {
        Add(l.start, false,
            "unknown key '" + std::string(key) + (equals == std::string_view::npos ? more : "") + "' in [" + section_ +
                "]");
      }
      return;
    }
    if (auto [it, first] = lint_.key_lines.emplace(UpperCase(*exact), l.start); !first) {
      Passed(l.start, false, *exact + " is set again: velmox reads only the first, on line ").ends_with_line_at =
          it->second;
      return;
    }
    if (no_equals) Add(l.start, false, "no '=': velmox takes the whole line, key included, as the value");
    const IniKey* known = KnownKey(section_, *exact);
    bool spaces_count = known->callers_see || std::holds_alternative<char Settings::*>(known->field);
    if (spaces_after_key || (!spaces_count && !value.empty() && value[0] == ' ')) {
      Add(l.start, false,
          "spaces around '=': velmox reads the value with them, as '" + std::string(value) + more + "'");
    }
    if (hub && !IsHubToken(*known)) {
      lint_.hub_parts.emplace(UpperCase(*exact), IniLint::HubPart{hub->number, known->name, l.start});
    }
  }

  IniLint lint_;
  LineFinding discarded_{0, false, "", std::nullopt, {}};
  bool in_section_ = false;  // any section header seen yet
  std::string section_;      // the known section the lines belong to, or ""
  std::set<std::string> sections_seen_;
};

}  // namespace

IniLint LintIniLines(ReadableFile& ini) { return Linter().Run(ini); }

}  // namespace velmox
