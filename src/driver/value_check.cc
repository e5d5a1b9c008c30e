#include "driver/value_check.h"

#include <set>

#include "bulletin/colour.h"
#include "config/ini.h"
#include "text/number_value.h"
#include "text/text.h"

namespace velmox {

namespace {

// Whether a text holds a UTF-8 sequence of two or more bytes.
bool HoldsUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t more = c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : 0;
    if (more == 0 || i + more >= text.size()) continue;
    bool sequence = true;
    for (std::size_t k = 1; k <= more; ++k)
      sequence = sequence && (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    if (sequence) return true;
  }
  return false;
}

bool IsColour(const IniKey& key) {
  const auto* hub_field = std::get_if<std::string HubEntry::*>(&key.field);
  return EqualsCaseBlind(key.section, "Colors") || (hub_field && *hub_field == &HubEntry::HubColor);
}

bool IsHubToken(const IniKey& key) {
  const auto* hub_field = std::get_if<std::string HubEntry::*>(&key.field);
  return hub_field && *hub_field == &HubEntry::HubToken;
}

class ValueChecker {
 public:
  explicit ValueChecker(const IniLint& lint) : lint_(lint) {}

  ValueCheck Run(const std::vector<LookedUp>& seen, const Settings& s) {
    std::set<int> hubs;                 // the numbers of the configured hubs
    std::set<std::string> not_numbers;  // number keys whose text is none
    for (const LookedUp& v : seen) {
      const IniKey& key = *v.key;
      const std::string name = key.KeyFor(v.hub);
      const std::optional<std::uint64_t> line = LineOfKey(lint_, name);
      if (IsHubToken(key) && !v.text.empty()) {
        hubs.insert(v.hub);
        result_.tokens.push_back({name, v.text, line});
      }
      if (key.callers_see && HoldsUtf8(v.text)) {
        Warn(line, name +
                       " holds UTF-8, but callers see code page 437 (\"Caf\xC3\xA9\" shows as "
                       "\"Caf\xE2\x94\x9C\xE2\x8C\x90\"); "
                       "write this text in code page 437 (iconv -f UTF-8 -t CP437 converts a whole file; paths such as "
                       "LogFile and OutputFile must stay as the disk names them)");
      }
      if (key.shown > 0 && v.text.size() > key.shown) {
        Warn(line, name + " has " + std::to_string(v.text.size()) + " characters: the bulletin shows the first " +
                       std::to_string(key.shown));
      }
      if (IsColour(key) && line) CheckColour(name, *line, v.text, key.of_hub());
      if (std::holds_alternative<std::int16_t Settings::*>(key.field) && !v.text.empty() && !BeginsWithNumber(v.text)) {
        not_numbers.insert(name);
      }
      if (std::holds_alternative<std::int16_t Settings::*>(key.field) && NumberValue16(v.text) > key.most) {
        Warn(line, name + " above " + std::to_string(key.most) + ": velmox takes " + std::to_string(key.most));
      }
      if (std::holds_alternative<bool Settings::*>(key.field))
        CheckFlag(name, v.text, s.*std::get<bool Settings::*>(key.field));
    }
    for (const auto& [name, part] : lint_.hub_parts) {
      if (hubs.count(std::stoi(part.number))) continue;
      Warn(part.offset, "Hub" + part.number + std::string(part.name) + " is never read: Hub" + part.number +
                            "Token is missing or empty");
    }
    // What a number setting of 0 or less does; a text that is no number
    // reads as 0.
    const std::pair<const char*, const char*> below_one[] = {
        {"NumRuns", "the bulletin shows no runs"},
        {"MaxTime", "every header line opens a new run, so one session shows as several runs"}};
    for (const auto& [name, effect] : below_one) {
      const std::int16_t value = std::string_view(name) == "NumRuns" ? s.NumRuns : s.MaxTime;
      if (not_numbers.erase(name)) {
        Warn(LineOfKey(lint_, name), std::string(name) + " is not a number (reads as 0): " + effect);
      } else if (value < 1) {
        Warn(LineOfKey(lint_, name), std::string(name) + " below 1: " + effect);
      }
    }
    for (const std::string& name : not_numbers) {
      Warn(LineOfKey(lint_, name), name + " is not a number (reads as 0)");
    }
    return std::move(result_);
  }

 private:
  void Warn(std::optional<std::uint64_t> offset, std::string message) {
    result_.findings.push_back(LineFinding{offset, false, std::move(message), std::nullopt, {}});
  }

  // A flag read from whether its value holds a Y: a value that is not plainly
  // yes or no may not say what velmox reads.
  void CheckFlag(const std::string& name, const std::string& text, bool on) {
    std::string value = UpperCase(TrimSpaces(text));
    if (value.empty() || value == "Y" || value == "YES" || value == "N" || value == "NO") return;
    Warn(LineOfKey(lint_, name), "velmox reads this " + name + " value as " + (on ? "Yes" : "No") +
                                     " (it is on when the value holds a Y); write Yes or No");
  }

  void CheckColour(const std::string& key, std::uint64_t line, const std::string& value, bool trimmed) {
    std::string_view name = trimmed ? TrimSpaces(value) : std::string_view(value);
    if (ColourDigit(name) != '0' || EqualsCaseBlind(name, "Black")) return;
    if (name.empty()) {
      Warn(line, key + " is empty: it gives black");
    } else if (ColourDigit(TrimSpaces(name)) != '0' || EqualsCaseBlind(TrimSpaces(name), "Black")) {
      Warn(line, "spaces around the colour name '" + std::string(TrimSpaces(name)) +
                     "': in [Colors] they make it unknown, so " + key + " gives black");
    } else {
      std::optional<std::string> near = NearestName(name, std::vector<std::string>(std::begin(kColourNames),
                                                                                   std::end(kColourNames)));
      Warn(line,
           "unknown colour '" + std::string(name) + "' gives black" + (near ? "; did you mean '" + *near + "'?" : ""));
    }
  }

  const IniLint& lint_;
  ValueCheck result_;
};

}  // namespace

std::optional<std::uint64_t> LineOfKey(const IniLint& lint, const std::string& key) {
  auto it = lint.key_lines.find(UpperCase(key));
  if (it == lint.key_lines.end()) return std::nullopt;
  return it->second;
}

ValueCheck CheckValues(const IniLint& lint, const std::vector<LookedUp>& seen, const Settings& settings) {
  return ValueChecker(lint).Run(seen, settings);
}

}  // namespace velmox
