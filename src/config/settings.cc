#include "config/settings.h"

#include "text/number_value.h"
#include "text/text.h"

namespace velmox {

void ReadSettings(const IniLookup& ini, Settings& s) {
  auto config = [&](std::string_view key, std::string_view default_value = "") {
    return GetIniValue(ini, "Config", key, default_value);
  };
  auto option = [&](std::string_view key, std::string_view default_value) {
    return GetIniValue(ini, "Options", key, default_value);
  };
  auto colour = [&](std::string_view key, std::string_view default_value) {
    return GetIniValue(ini, "Colors", key, default_value);
  };

  s.TitleText = config("TitleText");
  s.FirstLine = config("FirstLine");
  s.LastLine = config("LastLine");

  s.HubCount = 0;
  for (int n = 1; n <= Settings::kMaxHubs; ++n) {
    std::string prefix = "Hub" + std::to_string(n);
    std::string token = config(prefix + "Token");
    if (token.empty()) continue;
    HubEntry& hub = s.Hubs[static_cast<std::size_t>(s.HubCount++)];
    hub.HubToken = std::move(token);
    hub.HubText = config(prefix + "Text");
    hub.HubColor = config(prefix + "Color", "BrightBlue");
  }

  s.NumRuns = NumberValue16(option("NumRuns", "15"));
  if (s.NumRuns > Settings::kMaxRuns) s.NumRuns = Settings::kMaxRuns;
  s.MinMessages = NumberValue16(option("MinMessages", "0"));
  s.MaxTime = NumberValue16(option("MaxTime", "60"));
  std::string fill = option("FillChar", " ");
  s.FillChar = fill.empty() ? ' ' : fill[0];
  s.CondenseLog = UpperCase(option("CondenseLog", "No")).find('Y') != std::string::npos;

  // The fields of kColorsKeys, in its order; each colour's default is the
  // name the record starts with.
  static constexpr std::string Settings::*kColourFields[] = {
      &Settings::TitleFG,   &Settings::TitleBG, &Settings::BarBG,  &Settings::BarHighlight, &Settings::BarShadow,
      &Settings::LabelFG,   &Settings::NetworkBG, &Settings::DateBG, &Settings::TimeBG,     &Settings::ImportsBG,
      &Settings::ExportsBG,
  };
  static_assert(std::size(kColourFields) == std::size(kColorsKeys));
  const Settings defaults;
  for (std::size_t i = 0; i < std::size(kColorsKeys); ++i) {
    s.*kColourFields[i] = colour(kColorsKeys[i], defaults.*kColourFields[i]);
  }
}

const HubEntry* FindHub(const Settings& settings, std::string_view hub) {
  std::string_view wanted = TrimSpaces(hub);
  if (wanted.empty()) return nullptr;
  for (int k = 0; k < settings.HubCount; ++k) {
    const HubEntry& entry = settings.Hubs[static_cast<std::size_t>(k)];
    if (EqualsCaseBlind(TrimSpaces(entry.HubToken), wanted)) return &entry;
  }
  return nullptr;
}

}  // namespace velmox
