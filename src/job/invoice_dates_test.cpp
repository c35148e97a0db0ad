/*
 * Table-driven checks of the invoice date helpers: month-end correction with the every-fourth-year
 * rule and texts without a valid month, and closing-day parsing. They also cover window bounds for
 * month-end and mid-month closing days, across a year turn and past a month's end, window
 * membership against the company closing date, and period validation. SCOPED_TRACE names the input
 * of a failing row.
 */
#include "job/invoice_dates.h"

#include <gtest/gtest.h>

namespace tessary {
namespace {

TEST(CorrectMonthEnd, MovesDaysPastTheMonthEndToIt) {
  struct Case {
    std::string_view date;
    std::string_view want;
  };
  // In a common year the 29th also moves to the 28th. "2024043" reads day 3 and comes back
  // unchanged.
  constexpr Case kCases[] = {
      {"20240231", "20240229"},                              // leap year
      {"20230231", "20230228"},   {"20230229", "20230228"},  // the 29th of a common year
      {"20240229", "20240229"},   {"20240228", "20240228"}, {"20240230", "20240229"},
      {"21000230", "21000229"},  // every fourth year counts as a leap year
      {"20240431", "20240430"},   {"20240631", "20240630"}, {"20240931", "20240930"},
      {"20241131", "20241130"},   {"20240430", "20240430"}, {"20240131", "20240131"},
      {"20240132", "20240131"},   {"20241299", "20241231"}, {"20241301", ""},  // no such month
      {"20240001", ""},           {"2024AB01", ""},         {"", ""},
      {" 20240431 ", "20240430"}, {"2024043", "2024043"},  // day 3: nothing to correct
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.date);
    EXPECT_EQ(CorrectMonthEnd(c.date), c.want);
  }
}

TEST(ClosingWindow, AClosingDayIsAWholeNumberOrTheMonthEnd) {
  struct Case {
    std::string_view ma043;
    int want;
  };
  // A decimal point or a letter gives 0, and so do eleven digits, past the nine allowed.
  constexpr Case kCases[] = {{"25", 25},  {" 25 ", 25}, {"+5", 5}, {"0", 0}, {"25.5", 0},
                             {"25.0", 0}, {"2x", 0},    {"", 0},   {"-", 0}, {"99999999999", 0}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.ma043);
    EXPECT_EQ(ClosingDay(c.ma043), c.want);
  }
}

TEST(ClosingWindow, RunsFromTheDayAfterLastMonthsClosingDay) {
  struct Case {
    std::string_view period;
    int closing_day;
    std::string_view start, end;
  };
  // Closing day 31 of April starts at "20240332": no March date reaches it as text, and the end
  // "20240431" still covers April 30.
  constexpr Case kCases[] = {
      {"202403", 25, "20240226", "20240325"},
      {"202403", 0, "20240301", "20240331"},
      {"202402", 0, "20240201", "20240231"},  // corrected to 20240229 as an invoice date
      {"202404", 31, "20240332", "20240431"},
      {"202401", 20, "20231221", "20240120"},  // over the turn of the year
      {"202403", 5, "20240206", "20240305"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.period) + " / " + std::to_string(c.closing_day));
    const ClosingWindow w = MakeClosingWindow(c.period, c.closing_day);
    EXPECT_EQ(w.start, c.start);
    EXPECT_EQ(w.end, c.end);
  }
}

TEST(ClosingWindow, TakesDatesInsideAWindowThatEndsAfterTheClosingDate) {
  const ClosingWindow w = MakeClosingWindow("202403", 25);
  struct Case {
    std::string_view date, closing_date;
    bool want;
  };
  // A window ending on or before the closing date is closed: 20240325 and 20240331 refuse a date
  // inside it.
  constexpr Case kCases[] = {
      {"20240226", "", true},          {"20240325", "", true},
      {"20240225", "", false},         {"20240326", "", false},
      {"20240310", "20240229", true},  {"20240310", "20240325", false},
      {"20240310", "20240331", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.date) + " / " + std::string(c.closing_date));
    EXPECT_EQ(InClosingWindow(c.date, w, c.closing_date), c.want);
  }
  // Month end 31 of April: every day of April is inside, although the end is no date.
  const ClosingWindow april = MakeClosingWindow("202404", 31);
  EXPECT_TRUE(InClosingWindow("20240401", april, ""));
  EXPECT_TRUE(InClosingWindow("20240430", april, ""));
  // 20240331 sorts before the start 20240332.
  EXPECT_FALSE(InClosingWindow("20240331", april, ""));
}

TEST(ClosingWindow, PeriodsAreSixDigitsWithAMonth) {
  // The year is not checked, so "000112" passes.
  for (std::string_view p : {"202401", "202412", "000112"}) EXPECT_TRUE(IsValidPeriod(p)) << p;
  for (std::string_view p : {"", "2024", "202413", "202400", "20240", "2024031", "2024-3"}) {
    EXPECT_FALSE(IsValidPeriod(p)) << p;
  }
}

}  // namespace
}  // namespace tessary
