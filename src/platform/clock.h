// The machine's clock and its time zone, as the BBS writes its log: local
// wall-clock times.
#ifndef VELMOX_PLATFORM_CLOCK_H_
#define VELMOX_PLATFORM_CLOCK_H_

#include <cstdint>

namespace velmox {

// Seconds since 1970-01-01 00:00 UTC now.
std::int64_t NowUnixSeconds();

// The Unix time of a local wall-clock time (year, month 1-12, day 1-31,
// minutes since midnight) in the machine's time zone.  A time the clocks
// skipped (the hour of a change to summer time) is taken as the C library
// takes it, an hour on; of a time the clocks passed twice, the first.
std::int64_t UnixSecondsOfLocal(int year, int month, int day, int minutes);

}  // namespace velmox

#endif  // VELMOX_PLATFORM_CLOCK_H_
