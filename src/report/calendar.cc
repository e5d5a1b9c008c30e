#include "report/calendar.h"

namespace velmox {

namespace {

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysIn(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// The two digits at `at`, or -1.
int TwoDigits(std::string_view text, std::size_t at) {
  char high = text[at], low = text[at + 1];
  if (high < '0' || high > '9' || low < '0' || low > '9') return -1;
  return (high - '0') * 10 + (low - '0');
}

}  // namespace

std::optional<RunDate> ReadRunDate(std::string_view text) {
  if (text.size() != 8 || text[2] != '-' || text[5] != '-') return std::nullopt;
  int month = TwoDigits(text, 0), day = TwoDigits(text, 3), year = TwoDigits(text, 6);
  if (month < 1 || month > 12 || day < 1 || year < 0) return std::nullopt;
  year += year >= 80 ? 1900 : 2000;
  if (day > DaysIn(year, month)) return std::nullopt;
  return RunDate{year, month, day};
}

namespace {

void AppendDigits(std::string& out, int value, int digits) {
  char text[4];
  for (int i = digits - 1; i >= 0; --i, value /= 10) text[i] = static_cast<char>('0' + value % 10);
  out.append(text, static_cast<std::size_t>(digits));
}

}  // namespace

void AppendRunDate(std::string& out, const RunDate& date) {
  AppendDigits(out, date.month, 2);
  out += '-';
  AppendDigits(out, date.day, 2);
  out += '-';
  AppendDigits(out, date.year % 100, 2);
}

std::string RunDateText(const RunDate& date) {
  std::string text;
  AppendRunDate(text, date);
  return text;
}

// The civil calendar's days counted as in Howard Hinnant's days_from_civil.
std::int32_t DayNumber(const RunDate& date) {
  int year = date.year - (date.month <= 2);
  int era = (year >= 0 ? year : year - 399) / 400;
  int year_of_era = year - era * 400;
  int day_of_year = (153 * (date.month + (date.month > 2 ? -3 : 9)) + 2) / 5 + date.day - 1;
  int day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

RunDate DateOfDay(std::int32_t day) {
  day += 719468;
  int era = (day >= 0 ? day : day - 146096) / 146097;
  int day_of_era = day - era * 146097;
  int year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  int day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  int shifted_month = (5 * day_of_year + 2) / 153;
  int month = shifted_month + (shifted_month < 10 ? 3 : -9);
  return RunDate{year_of_era + era * 400 + (month <= 2), month, day_of_year - (153 * shifted_month + 2) / 5 + 1};
}

std::int32_t PeriodOf(const RunDate& date, PeriodKind kind) {
  return kind == PeriodKind::kDay ? DayNumber(date) : date.year * 12 + date.month - 1;
}

RunDate FirstDayOf(std::int32_t period, PeriodKind kind) {
  return kind == PeriodKind::kDay ? DateOfDay(period) : RunDate{period / 12, period % 12 + 1, 1};
}

void AppendPeriodName(std::string& out, const RunDate& first_day, PeriodKind kind) {
  AppendDigits(out, first_day.year, 4);
  out += '-';
  AppendDigits(out, first_day.month, 2);
  if (kind == PeriodKind::kDay) {
    out += '-';
    AppendDigits(out, first_day.day, 2);
  }
}

void AppendPeriodName(std::string& out, std::int32_t period, PeriodKind kind) {
  AppendPeriodName(out, FirstDayOf(period, kind), kind);
}

std::string PeriodName(std::int32_t period, PeriodKind kind) {
  std::string name;
  AppendPeriodName(name, period, kind);
  return name;
}

}  // namespace velmox
