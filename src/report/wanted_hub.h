// A report of one hub (--hub) that found none of its runs: what the log has
// instead, so that a misspelt token is not taken for a quiet hub.
#ifndef VELMOX_REPORT_WANTED_HUB_H_
#define VELMOX_REPORT_WANTED_HUB_H_

#include <optional>
#include <string>

#include "report/history.h"

namespace velmox {

// None when the report holds runs or is not of one hub.  Otherwise why not:
// the hub has no run, and the hubs the log has (the ten with the most runs,
// then how many more), with a hint when the token is the UTF-8 spelling of
// one of them; or, with a range, when that hub's runs are.
std::optional<std::string> NoRunOfWantedHub(const History& history, const ReportFilter& filter);

}  // namespace velmox

#endif  // VELMOX_REPORT_WANTED_HUB_H_
