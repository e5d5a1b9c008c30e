#include "report/wanted_hub.h"

#include <algorithm>

#include "report/formats.h"
#include "text/cp437.h"
#include "text/text.h"

namespace velmox {

namespace {

constexpr std::size_t kHubsNamed = 10;

std::string Runs(std::uint64_t runs) { return std::to_string(runs) + (runs == 1 ? " run" : " runs"); }

std::string DayText(std::int32_t day) { return RunDateText(DateOfDay(day)); }

}  // namespace

std::optional<std::string> NoRunOfWantedHub(const History& history, const ReportFilter& filter) {
  if (!filter.hub || history.total.runs > 0) return std::nullopt;
  const std::string wanted(TrimSpaces(*filter.hub));
  const HubFilterSeen& seen = history.seen;
  const std::string shown = "'" + wanted + "'";
  if (seen.runs > 0) {
    // Runs there are, but not in the range.
    std::string range = filter.since && filter.until
                            ? "from " + DayText(*filter.since) + " to " + DayText(*filter.until)
                        : filter.since ? "since " + DayText(*filter.since)
                                       : "until " + DayText(*filter.until);
    std::string message = "no run of the hub " + shown + " lies " + range + "; ";
    if (seen.first_day) {
      message += "its runs are from " + DayText(*seen.first_day) + " to " + DayText(*seen.last_day);
      if (seen.undated > 0) message += ", and " + Runs(seen.undated) + " with a date that is no real date";
    } else {
      message += "its " + Runs(seen.undated) + " have dates that are no real dates";
    }
    return message;
  }
  std::vector<const OtherHub*> others;
  for (const OtherHub& other : seen.others) {
    if (other.runs > 0) others.push_back(&other);
  }
  std::string message = "no run in the log has the hub " + shown;
  for (const OtherHub* other : others) {
    if (IsUtf8SpellingOf(wanted, other->token)) {
      return message + ": " + Utf8SpellingHint(other->token, "in the log") +
             "; give --hub the log's bytes, --hub \"$(printf %s '" + wanted + "' | iconv -f UTF-8 -t CP437)\"";
    }
  }
  if (others.empty()) return message + "; the log has no run of any hub";
  std::sort(others.begin(), others.end(), [](const OtherHub* a, const OtherHub* b) {
    return a->runs != b->runs ? a->runs > b->runs : a->token < b->token;
  });
  message += "; the log's hubs: ";
  for (std::size_t i = 0; i < std::min(others.size(), kHubsNamed); ++i) {
    message += (i == 0 ? "" : ", ") + ShownText(others[i]->token) + " (" + Runs(others[i]->runs) + ")";
  }
  if (others.size() > kHubsNamed) message += " and " + std::to_string(others.size() - kHubsNamed) + " more";
  return message;
}

}  // namespace velmox
