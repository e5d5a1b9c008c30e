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
#include <cstdint>
#include <string>
#include <string_view>

#include "config/ini.h"

namespace velmox {

// One configured hub: the name the log writes for it, the name the bulletin
// shows, and the colour of its rows.
struct HubEntry {
  std::string HubToken;
  std::string HubText;
  std::string HubColor;
};

struct Settings {
  static constexpr int kMaxHubs = 25;
  static constexpr std::int16_t kMaxRuns = 100;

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
  std::int16_t NumRuns = 15;
  std::int16_t MinMessages = 0;
  std::int16_t MaxTime = 60;
  char FillChar = ' ';
  bool CondenseLog = false;

  // [Colors]: colour names as written.
  std::string TitleFG = "BrightBlue";
  std::string TitleBG = "Black";
  std::string BarBG = "White";
  std::string BarHighlight = "BrightWhite";
  std::string BarShadow = "Gray";
  std::string LabelFG = "Black";
  std::string NetworkBG = "Black";
  std::string DateBG = "Black";
  std::string TimeBG = "Black";
  std::string ImportsBG = "Black";
  std::string ExportsBG = "Black";
};

// The sections Velmox reads, and the keys of each but the hub keys
// Hub<n>Token, Hub<n>Text and Hub<n>Color of [Config] (n = 1 to 25).
inline constexpr std::string_view kIniSections[] = {"Config", "Options", "Colors"};
inline constexpr std::string_view kConfigKeys[] = {"LogFile", "OutputFile", "TitleText", "FirstLine", "LastLine"};
inline constexpr std::string_view kOptionsKeys[] = {"NumRuns", "MinMessages", "MaxTime", "FillChar", "CondenseLog"};
inline constexpr std::string_view kColorsKeys[] = {"TitleFG",   "TitleBG", "BarBG",  "BarHighlight", "BarShadow",
                                                   "LabelFG",   "NetworkBG", "DateBG", "TimeBG",     "ImportsBG",
                                                   "ExportsBG"};

// Fills every setting but LogFile and OutputFile, which the caller has read.
void ReadSettings(const IniLookup& ini, Settings& settings);

// The first hub of the table whose token equals `hub`, both with spaces
// trimmed and compared case-blind; none (always for a hub of spaces).
const HubEntry* FindHub(const Settings& settings, std::string_view hub);

}  // namespace velmox

#endif  // VELMOX_CONFIG_SETTINGS_H_
