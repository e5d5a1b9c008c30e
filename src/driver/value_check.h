// velmox-check's look at the values a run's lookups give: what each does in
// the bulletin or the run, where that may not be what was meant (UTF-8 that
// callers see as code page 437, a title cut short, an unknown colour, a
// number above its limit, a flag that is neither yes nor no, a hub's text
// without its token).
#ifndef VELMOX_DRIVER_VALUE_CHECK_H_
#define VELMOX_DRIVER_VALUE_CHECK_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/ini_lint.h"
#include "config/settings.h"

namespace velmox {

// A lookup's text, as ReadSettings saw it.
struct LookedUp {
  const IniKey* key;
  int hub;
  std::string text;
};

// A configured hub's token, for the look at the log.
struct HubTokenSeen {
  std::string key;  // "Hub2Token"
  std::string token;
  std::optional<std::uint64_t> offset;  // of the line velmox reads it from
};

struct ValueCheck {
  std::vector<LineFinding> findings;  // each a warning
  std::vector<HubTokenSeen> tokens;
};

// `lint` tells which line each key is read from; `settings` as the lookups
// made them.
ValueCheck CheckValues(const IniLint& lint, const std::vector<LookedUp>& seen, const Settings& settings);

// The offset of the line velmox reads `key` from, if any.
std::optional<std::uint64_t> LineOfKey(const IniLint& lint, const std::string& key);

}  // namespace velmox

#endif  // VELMOX_DRIVER_VALUE_CHECK_H_
