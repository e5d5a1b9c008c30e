// The dates of mail runs: a header's MM-DD-YY as a calendar date, and the
// periods (days or months) a report counts runs in.
#ifndef VELMOX_REPORT_CALENDAR_H_
#define VELMOX_REPORT_CALENDAR_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmox {

struct RunDate {
  int year = 1980;  // 1980 to 2079
  int month = 1;    // 1 to 12
  int day = 1;      // 1 to the month's last day
  bool operator==(const RunDate&) const = default;
};

// The date `text` writes as MM-DD-YY (two digits each, "-" between them):
// years 80-99 are 1980-1999 and 00-79 are 2000-2079, the years DOS dates
// cover.  None when it is no real calendar date.
std::optional<RunDate> ReadRunDate(std::string_view text);

// The date as MM-DD-YY.
std::string RunDateText(const RunDate& date);
void AppendRunDate(std::string& out, const RunDate& date);

// Days since 01-01-1970 (negative before it), and back.
std::int32_t DayNumber(const RunDate& date);
RunDate DateOfDay(std::int32_t day);

enum class PeriodKind { kDay, kMonth };

// Periods are numbered so that the next period's number is one more: the day
// number for days, year * 12 + month - 1 for months.
std::int32_t PeriodOf(const RunDate& date, PeriodKind kind);
// Its name: "1996-03-01" for a day, "1996-03" for a month.
std::string PeriodName(std::int32_t period, PeriodKind kind);
void AppendPeriodName(std::string& out, std::int32_t period, PeriodKind kind);
// The first day of a period, and the period's name from it.
RunDate FirstDayOf(std::int32_t period, PeriodKind kind);
void AppendPeriodName(std::string& out, const RunDate& first_day, PeriodKind kind);

}  // namespace velmox

#endif  // VELMOX_REPORT_CALENDAR_H_
