#pragma once

// Dates of the invoice job: the month-end correction of an invoice date and the closing-day
// window of a customer. Dates are "YYYYMMDD" texts compared byte by byte.

#include <string>
#include <string_view>

namespace tessary {

// The trimmed date with a day past the end of its month moved to the month's last day
// (20240231 -> 20240229, 20240431 -> 20240430). Every year divisible by 4 counts as a leap
// year. Year, month and day are characters 1-4, 5-6 and 7-8, each 0 when not a number; a month
// of 0 or above 12 gives "". Any other text comes back trimmed and unchanged.
std::string CorrectMonthEnd(std::string_view date);

// The days of one invoicing period for a customer, from the day after the closing day of the
// previous month up to the closing day of the period.
struct ClosingWindow {
  std::string start;
  std::string end;
};

// A customer's closing day (COPMA.MA043) as a whole number: digits with an optional sign, blanks
// around them allowed. Anything else ("25.5", "2x", "") counts as 0, the month end.
int ClosingDay(std::string_view ma043);

// The window of period "YYYYMM" for closing day closing_day: 0 is the month end (period + "01"
// to period + "31"); any other day C runs from day C + 1 of the month before to day C of the
// period (closing day 25 of 202403: 20240226 to 20240325). Ends past the month's last day are
// left as they are: the comparison is by text, so they still cover that last day.
ClosingWindow MakeClosingWindow(std::string_view period, int closing_day);

// True when date lies inside the window and the window ends after closing_date (the company's
// closing date; periods up to it are closed and get no more invoices).
bool InClosingWindow(std::string_view date, const ClosingWindow& window,
                     std::string_view closing_date);

// True for a period "YYYYMM" of six digits with a month from 01 to 12.
bool IsValidPeriod(std::string_view period);

}  // namespace tessary
