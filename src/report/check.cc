#include "report/check.h"

#include <algorithm>
#include <charconv>

#include "report/formats.h"
#include "text/text.h"

namespace velmox {

namespace {

// A whole number with an optional unit of time, in seconds; none when the
// text is no such number (or one too large to count).
std::optional<std::int64_t> ReadSeconds(std::string_view text) {
  std::int64_t unit = 1;
  if (!text.empty()) {
    switch (text.back()) {
      case 's': unit = 1; break;
      case 'm': unit = 60; break;
      case 'h': unit = 3600; break;
      case 'd': unit = 86400; break;
      default: unit = 0;
    }
    if (unit != 0) {
      text.remove_suffix(1);
    } else {
      unit = 1;
    }
  }
  std::int64_t number = 0;
  const char* end = text.data() + text.size();
  if (text.empty() || text[0] == '+') return std::nullopt;
  auto [at, error] = std::from_chars(text.data(), end, number);
  if (error != std::errc() || at != end) return std::nullopt;
  if (number > INT64_MAX / unit || number < INT64_MIN / unit) return std::nullopt;
  return number * unit;
}

std::string_view StatusWord(CheckStatus status) {
  switch (status) {
    case CheckStatus::kOk: return "OK";
    case CheckStatus::kWarning: return "WARNING";
    case CheckStatus::kCritical: return "CRITICAL";
    case CheckStatus::kUnknown: break;
  }
  return "UNKNOWN";
}

// A text for the status line: UTF-8, one line, no "|" (which would start the
// performance data).
std::string StatusText(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '|') c = '/';
    if (c == '\n' || c == '\r') c = ' ';
  }
  return out;
}

}  // namespace

bool Threshold::Alerts(std::int64_t value) const {
  bool in = (!start || value >= *start) && (!end || value <= *end);
  return inside ? in : !in;
}

std::string Threshold::Text() const {
  std::string text = inside ? "@" : "";
  if (!start) {
    text += "~:";
  } else if (*start != 0 || !end) {
    text += std::to_string(*start) + ":";
  }
  if (end) text += std::to_string(*end);
  return text;
}

std::optional<Threshold> ReadThreshold(std::string_view text) {
  Threshold threshold;
  if (text.starts_with("@")) {
    threshold.inside = true;
    text.remove_prefix(1);
  }
  std::size_t colon = text.find(':');
  std::string_view end = text;
  if (colon != std::string_view::npos) {
    std::string_view start = text.substr(0, colon);
    end = text.substr(colon + 1);
    if (start == "~") {
      threshold.start.reset();
    } else {
      threshold.start = ReadSeconds(start);
      if (!threshold.start) return std::nullopt;
    }
  }
  if (end.empty()) {
    if (colon == std::string_view::npos) return std::nullopt;
  } else {
    threshold.end = ReadSeconds(end);
    if (!threshold.end) return std::nullopt;
  }
  if (threshold.start && threshold.end && *threshold.start > *threshold.end) return std::nullopt;
  return threshold;
}

std::string DurationText(std::int64_t seconds) {
  std::int64_t minutes = std::max<std::int64_t>(seconds, 0) / 60;
  std::int64_t days = minutes / 1440, hours = minutes / 60 % 24;
  if (days > 0) return std::to_string(days) + "d " + std::to_string(hours) + "h";
  if (hours > 0) return std::to_string(hours) + "h " + std::to_string(minutes % 60) + "m";
  return std::to_string(minutes) + "m";
}

std::optional<LocalStamp> ReadLocalStamp(std::string_view text) {
  // YYYY-MM-DD HH:MM
  if (text.size() != 16 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':') {
    return std::nullopt;
  }
  auto number = [&text](std::size_t at, std::size_t length) -> int {
    int value = 0;
    for (std::size_t i = at; i < at + length; ++i) {
      if (text[i] < '0' || text[i] > '9') return -1;
      value = value * 10 + (text[i] - '0');
    }
    return value;
  };
  LocalStamp stamp;
  stamp.date = RunDate{number(0, 4), number(5, 2), number(8, 2)};
  int hours = number(11, 2), minutes = number(14, 2);
  if (stamp.date.year < 1900 || stamp.date.month < 1 || stamp.date.month > 12 || stamp.date.day < 1 ||
      DateOfDay(DayNumber(stamp.date)) != stamp.date || hours < 0 || hours > 23 || minutes < 0 || minutes > 59) {
    return std::nullopt;
  }
  stamp.minutes = hours * 60 + minutes;
  return stamp;
}

std::optional<std::int64_t> LastRunSeconds(const HubHistory& hub, const UnixTimeOf& unix_time_of) {
  if (!hub.last_day) return std::nullopt;
  return unix_time_of(DateOfDay(*hub.last_day), std::max(hub.last_minutes, 0));
}

std::vector<const HubHistory*> WatchedHubs(const History& history, bool others) {
  std::vector<const HubHistory*> watched;
  for (const HubHistory& hub : history.hubs) {
    if (!hub.configured) continue;
    // A token the INI file gives twice is one hub, whose runs the first has.
    bool again = std::any_of(watched.begin(), watched.end(),
                             [&hub](const HubHistory* before) { return EqualsCaseBlind(before->token, hub.token); });
    if (!again) watched.push_back(&hub);
  }
  bool none_named = watched.empty();
  for (const HubHistory& hub : history.hubs) {
    if (!hub.configured && (others || none_named)) watched.push_back(&hub);
  }
  return watched;
}

std::string PerfLabel(std::string_view token) {
  std::string label(token);
  for (char& c : label) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte > 0x7E || c == '\'' || c == '=') c = '_';
  }
  return label;
}

std::string UnknownLine(std::string_view why) { return "VELMOX UNKNOWN - " + StatusText(why) + "\n"; }

CheckResult CheckHubs(const History& history, const CheckSettings& settings, const UnixTimeOf& unix_time_of) {
  std::vector<const HubHistory*> hubs = WatchedHubs(history, false);
  HubHistory wanted;
  if (hubs.empty() && settings.hub) {
    wanted.token = std::string(TrimSpaces(*settings.hub));
    hubs.push_back(&wanted);
  }
  CheckResult result;
  if (hubs.empty()) {
    result.line = UnknownLine(
        "the INI file names no hub (Hub1Token=...) and the log has none: name the hubs to watch, or give --hub");
    return result;
  }
  std::string critical, warning, perfdata;
  const HubHistory* quietest = nullptr;
  std::int64_t quietest_age = -1;
  CheckStatus status = CheckStatus::kOk;
  auto add = [](std::string& list, const std::string& text) { list += (list.empty() ? "" : ", ") + text; };
  for (const HubHistory* hub : hubs) {
    std::string name = ShownText(hub->token);
    std::string label = PerfLabel(hub->token);
    std::optional<std::int64_t> last = LastRunSeconds(*hub, unix_time_of);
    perfdata += " '" + label + " age'=";
    if (!last) {
      perfdata += "U;" + settings.warning.Text() + ";" + settings.critical.Text() + ";0";
      add(critical, name + (hub->total.runs == 0 ? " has no run" : " has no run with a real date"));
      status = CheckStatus::kCritical;
    } else {
      // A run after now (a clock set back, a log from elsewhere) is age 0.
      std::int64_t age = std::max<std::int64_t>(settings.now - *last, 0);
      perfdata += std::to_string(age) + "s;" + settings.warning.Text() + ";" + settings.critical.Text() + ";0";
      if (settings.critical.Alerts(age)) {
        add(critical, name + " quiet for " + DurationText(age));
        status = CheckStatus::kCritical;
      } else if (settings.warning.Alerts(age)) {
        add(warning, name + " quiet for " + DurationText(age));
        if (status == CheckStatus::kOk) status = CheckStatus::kWarning;
      }
      if (age > quietest_age) {
        quietest = hub;
        quietest_age = age;
      }
    }
    perfdata += " '" + label + " runs'=" + std::to_string(hub->total.runs) + "c;;;0";
  }
  std::string text;
  if (status == CheckStatus::kOk) {
    text = std::to_string(hubs.size()) + (hubs.size() == 1 ? " hub" : " hubs") + " ran lately; the quietest, " +
           ShownText(quietest->token) + ", for " + DurationText(quietest_age);
  } else {
    text = critical;
    if (!warning.empty()) text += (text.empty() ? "" : "; ") + warning;
  }
  result.status = status;
  result.line = "VELMOX " + std::string(StatusWord(status)) + " - " + StatusText(text) + " |" + perfdata + "\n";
  return result;
}

}  // namespace velmox
