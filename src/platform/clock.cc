#include "platform/clock.h"

#include <ctime>

namespace velmox {

std::int64_t NowUnixSeconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

std::int64_t UnixSecondsOfLocal(int year, int month, int day, int minutes) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = minutes / 60;
  local.tm_min = minutes % 60;
  local.tm_isdst = -1;  // as the zone has it on that day
  return static_cast<std::int64_t>(std::mktime(&local));
}

}  // namespace velmox
