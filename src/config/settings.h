// Every value Velmox takes from its INI file, read once at start-up and
// read-only afterwards.  Texts are kept exactly as the file gives them.
//
// The fields carry the INI file's own CamelCase key names (LogFile, NumRuns,
// HubToken, ...), so that a field reads as the key it comes from; the same
// goes for the few record and operation names the program's documents use
// (Settings, GetIniValue, RecordRun, RunEntry, SpinCol).  Everything else in
// the code follows the one usual style.
#ifndef VELMOX_CONFIG_SETTINGS_H_
#define VELMOX_CONFIG_SETTINGS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <variant>

#include "config/ini.h"

namespace velmox {

// One configured hub: the name the log writes for it, the name the bulletin
// shows, and the colour of its rows.
struct HubEntry {
  std::string HubToken;
  std::string HubText;
  std::string HubColor;
};

// Each field starts as its key's default in kIniKeys (below) makes it: the
// defaults are written there alone.
struct Settings {
  static constexpr int kMaxHubs = 25;
  static constexpr std::int16_t kMaxRuns = 100;

  Settings();

  // [Config]
  std::string LogFile;
  std::string OutputFile;
  std::string TitleText;
  std::string FirstLine;
  std::string LastLine;
  // Positions 1 to HubCount are Hubs[0] to Hubs[HubCount - 1], in the order of
  // their numbers in the file; each has a non-empty token.
  std::array<HubEntry, kMaxHubs> Hubs;
  std::int16_t HubCount = 0;

  // [Options]
  std::int16_t NumRuns;
  std::int16_t MinMessages;
  std::int16_t MaxTime;
  char FillChar;
  bool CondenseLog;

  // [Colors]: colour names as written.
  std::string TitleFG;
  std::string TitleBG;
  std::string BarBG;
  std::string BarHighlight;
  std::string BarShadow;
  std::string LabelFG;
  std::string NetworkBG;
  std::string DateBG;
  std::string TimeBG;
  std::string ImportsBG;
  std::string ExportsBG;
};

// One key of the INI file: its section and name, the text a missing key
// gives, the limits its value is held to, and the field of Settings (or of a
// hub's HubEntry) that it fills.
struct IniKey {
  using Field = std::variant<std::string Settings::*, std::int16_t Settings::*, char Settings::*, bool Settings::*,
                             std::string HubEntry::*>;

  std::string_view section;
  // The key; for the keys of a hub what follows "Hub<n>" ("Token" of
  // Hub7Token), n being 1 to Settings::kMaxHubs.
  std::string_view name;
  std::string_view default_value;
  Field field;
  // A number above this becomes this.
  std::int16_t most = std::numeric_limits<std::int16_t>::max();
  // How many characters of the text the bulletin shows (0: all).
  std::size_t shown = 0;
  // A text that callers see in the bulletin, as code page 437, and whose
  // spaces therefore count.
  bool callers_see = false;
  // Read by the driver before the others, to check the files it names.
  bool read_first = false;

  bool of_hub() const { return std::holds_alternative<std::string HubEntry::*>(field); }
  // The key as written in the file: "NumRuns"; "Hub7Token" for hub 7.
  std::string KeyFor(int hub) const;
  // Turns the text a lookup gave into the field's value: a number read and
  // held to `most`, FillChar's first character (a space for none), the
  // CondenseLog flag on when the text holds a Y in either case.
  void Store(const std::string& text, Settings& settings, HubEntry& hub) const;
};

inline constexpr std::string_view kIniSections[] = {"Config", "Options", "Colors"};

// Every key, in the order a run looks them up.  The keys of a hub follow
// each other, the token first: the hub's others are looked up only when its
// token is not empty.
inline constexpr IniKey kIniKeys[] = {
    {.section = "Config", .name = "LogFile", .default_value = "", .field = &Settings::LogFile, .read_first = true},
    {.section = "Config",
     .name = "OutputFile",
     .default_value = "",
     .field = &Settings::OutputFile,
     .read_first = true},
    // The title bar holds 77 characters between its edges.
    {.section = "Config",
     .name = "TitleText",
     .default_value = "",
     .field = &Settings::TitleText,
     .shown = 77,
     .callers_see = true},
    {.section = "Config", .name = "FirstLine", .default_value = "", .field = &Settings::FirstLine, .callers_see = true},
    {.section = "Config", .name = "LastLine", .default_value = "", .field = &Settings::LastLine, .callers_see = true},
    {.section = "Config", .name = "Token", .default_value = "", .field = &HubEntry::HubToken},
    {.section = "Config", .name = "Text", .default_value = "", .field = &HubEntry::HubText, .callers_see = true},
    {.section = "Config", .name = "Color", .default_value = "BrightBlue", .field = &HubEntry::HubColor},
    {.section = "Options",
     .name = "NumRuns",
     .default_value = "15",
     .field = &Settings::NumRuns,
     .most = Settings::kMaxRuns},
    {.section = "Options", .name = "MinMessages", .default_value = "0", .field = &Settings::MinMessages},
    {.section = "Options", .name = "MaxTime", .default_value = "60", .field = &Settings::MaxTime},
    {.section = "Options", .name = "FillChar", .default_value = " ", .field = &Settings::FillChar},
    {.section = "Options", .name = "CondenseLog", .default_value = "No", .field = &Settings::CondenseLog},
    {.section = "Colors", .name = "TitleFG", .default_value = "BrightBlue", .field = &Settings::TitleFG},
    {.section = "Colors", .name = "TitleBG", .default_value = "Black", .field = &Settings::TitleBG},
    {.section = "Colors", .name = "BarBG", .default_value = "White", .field = &Settings::BarBG},
    {.section = "Colors", .name = "BarHighlight", .default_value = "BrightWhite", .field = &Settings::BarHighlight},
    {.section = "Colors", .name = "BarShadow", .default_value = "Gray", .field = &Settings::BarShadow},
    {.section = "Colors", .name = "LabelFG", .default_value = "Black", .field = &Settings::LabelFG},
    {.section = "Colors", .name = "NetworkBG", .default_value = "Black", .field = &Settings::NetworkBG},
    {.section = "Colors", .name = "DateBG", .default_value = "Black", .field = &Settings::DateBG},
    {.section = "Colors", .name = "TimeBG", .default_value = "Black", .field = &Settings::TimeBG},
    {.section = "Colors", .name = "ImportsBG", .default_value = "Black", .field = &Settings::ImportsBG},
    {.section = "Colors", .name = "ExportsBG", .default_value = "Black", .field = &Settings::ExportsBG},
};

// The key of that name (for a hub key, its part after the number), or none.
const IniKey* FindIniKey(std::string_view section, std::string_view name);

// What one lookup of ReadSettings gave, as the file holds it.
struct IniValue {
  const IniKey& key;
  int hub;  // 1 to Settings::kMaxHubs for a hub's key, 0 otherwise
  const std::string& text;
};

// Fills every setting but LogFile and OutputFile, which the caller has read,
// one lookup per key in the order of kIniKeys; `seen`, when given, hears of
// every lookup's text.
void ReadSettings(const IniLookup& ini, Settings& settings, const std::function<void(const IniValue&)>& seen = {});

// The first hub of the table whose token equals `hub`, both with spaces
// trimmed and compared case-blind; none (always for a hub of spaces).
const HubEntry* FindHub(const Settings& settings, std::string_view hub);

}  // namespace velmox

#endif  // VELMOX_CONFIG_SETTINGS_H_
