#include "report/calendar.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velmox {
namespace {

TEST(ReadRunDateTest, RealDatesOnly) {
  struct Case {
    const char* text;
    std::optional<RunDate> date;
  } cases[] = {
      {"12-24-26", RunDate{2026, 12, 24}}, {"01-01-80", RunDate{1980, 1, 1}},  // the first year DOS dates cover
      {"12-31-79", RunDate{2079, 12, 31}},                                     // and the last
      {"06-15-99", RunDate{1999, 6, 15}},  {"06-15-00", RunDate{2000, 6, 15}},
      {"02-29-96", RunDate{1996, 2, 29}},  {"02-29-00", RunDate{2000, 2, 29}},  // 2000 is a leap year
      {"02-29-79", std::nullopt},                                               // 2079 is not
      {"02-30-96", std::nullopt},          {"04-31-96", std::nullopt},
      {"13-01-96", std::nullopt},          {"00-10-96", std::nullopt},
      {"10-00-96", std::nullopt},          {"1A-01-96", std::nullopt},
      {" 1-01-96", std::nullopt},  // digits where digits belong
      {"12/24/26", std::nullopt},          {"12-24-2", std::nullopt},
      {"12-24-266", std::nullopt},         {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadRunDate(c.text), c.date) << c.text;
}

TEST(CalendarTest, DaysFollowEachOtherOverTheWholeRange) {
  RunDate first{1980, 1, 1};
  std::int32_t day = DayNumber(first);
  EXPECT_EQ(DayNumber(RunDate{1970, 1, 1}), 0);
  EXPECT_EQ(day, 3652);
  RunDate expected = first;
  // Every day from 1980 to 2079: one more than the day before, the same date
  // back, and the date the log writes reads back as it.
  for (; expected.year < 2080; ++day) {
    RunDate date = DateOfDay(day);
    ASSERT_EQ(date, expected) << day;
    ASSERT_EQ(DayNumber(date), day);
    ASSERT_EQ(ReadRunDate(RunDateText(date)), date) << RunDateText(date);
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = expected.year % 4 == 0 && (expected.year % 100 != 0 || expected.year % 400 == 0);
    int last = expected.month == 2 && leap ? 29 : kDays[expected.month - 1];
    if (expected.day < last) {
      ++expected.day;
    } else {
      expected.day = 1;
      expected.year += expected.month == 12;
      expected.month = expected.month % 12 + 1;
    }
  }
  EXPECT_EQ(day, DayNumber(RunDate{2079, 12, 31}) + 1);
}

TEST(CalendarTest, PeriodsAndTheirNames) {
  RunDate date{1996, 2, 29};
  EXPECT_EQ(PeriodName(PeriodOf(date, PeriodKind::kDay), PeriodKind::kDay), "1996-02-29");
  EXPECT_EQ(PeriodName(PeriodOf(date, PeriodKind::kMonth), PeriodKind::kMonth), "1996-02");
  EXPECT_EQ(PeriodOf(RunDate{1996, 12, 31}, PeriodKind::kMonth) + 1, PeriodOf(RunDate{1997, 1, 1}, PeriodKind::kMonth));
  EXPECT_EQ(PeriodOf(RunDate{1996, 2, 29}, PeriodKind::kDay) + 1, PeriodOf(RunDate{1996, 3, 1}, PeriodKind::kDay));
  EXPECT_EQ(RunDateText(RunDate{2005, 3, 7}), "03-07-05");
}

}  // namespace
}  // namespace velmox
