#include "config/settings.h"

#include <algorithm>

#include "text/number_value.h"
#include "text/text.h"

namespace velmox {

namespace {

template <typename... Visitors>
struct Overloaded : Visitors... {
  using Visitors::operator()...;
};
template <typename... Visitors>
Overloaded(Visitors...) -> Overloaded<Visitors...>;

}  // namespace

Settings::Settings() {
  HubEntry unused;
  for (const IniKey& key : kIniKeys) {
    if (!key.of_hub()) key.Store(std::string(key.default_value), *this, unused);
  }
}

std::string IniKey::KeyFor(int hub) const {
  return of_hub() ? "Hub" + std::to_string(hub) + std::string(name) : std::string(name);
}

void IniKey::Store(const std::string& text, Settings& settings, HubEntry& hub) const {
  std::visit(Overloaded{
                 [&](std::string Settings::*text_field) { settings.*text_field = text; },
                 [&](std::string HubEntry::*hub_field) { hub.*hub_field = text; },
                 [&](std::int16_t Settings::*number) { settings.*number = std::min(NumberValue16(text), most); },
                 [&](char Settings::*character) { settings.*character = text.empty() ? ' ' : text[0]; },
                 [&](bool Settings::*flag) { settings.*flag = UpperCase(text).find('Y') != std::string::npos; },
             },
             field);
}

const IniKey* FindIniKey(std::string_view section, std::string_view name) {
  for (const IniKey& key : kIniKeys) {
    if (EqualsCaseBlind(key.section, section) && EqualsCaseBlind(key.name, name)) return &key;
  }
  return nullptr;
}

void ReadSettings(const IniLookup& ini, Settings& s, const std::function<void(const IniValue&)>& seen) {
  HubEntry unused;
  auto look_up = [&](const IniKey& key, int hub) {
    std::string text = GetIniValue(ini, key.section, key.KeyFor(hub), key.default_value);
    if (seen) seen(IniValue{key, hub, text});
    return text;
  };
  const std::size_t count = std::size(kIniKeys);
  s.HubCount = 0;
  for (std::size_t i = 0; i < count;) {
    const IniKey& key = kIniKeys[i];
    if (key.read_first) {
      ++i;
      continue;
    }
    if (!key.of_hub()) {
      key.Store(look_up(key, 0), s, unused);
      ++i;
      continue;
    }
    // The keys of a hub, the token first.
    std::size_t end = i;
    while (end < count && kIniKeys[end].of_hub()) ++end;
    for (int n = 1; n <= Settings::kMaxHubs; ++n) {
      std::string token = look_up(key, n);
      if (token.empty()) continue;
      HubEntry& hub = s.Hubs[static_cast<std::size_t>(s.HubCount++)];
      key.Store(token, s, hub);
      for (std::size_t k = i + 1; k < end; ++k) kIniKeys[k].Store(look_up(kIniKeys[k], n), s, hub);
    }
    i = end;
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
