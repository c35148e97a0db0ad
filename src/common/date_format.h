#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/date_time.h"
#include "platform/variant.h"

namespace tessary {

// The decimal form of value with at least width digits, zero-padded on the left; a negative
// value keeps its minus sign in front of the padded digits: (4, -5) -> "-0005".
std::string PadNumber(int width, int64_t value);

// Writes date into result by date-style kind, with the first character of separator (if
// any) between the parts:
//   1 yyyy.mm.dd   2 mm.dd.yyyy   3 dd.mm.yyyy   4 yy.mm.dd and 5 yyy.mm.dd in years since 1911
// (parts wider than their width are written in full). A zero date gives "". Any other kind
// leaves result as it was.
void FormatDateByKind(int kind, std::string_view separator, DateTime date, std::string& result);

// The date of an eight-character text "yyyymmdd"; zero (no date) when the text has another
// length, a part is not a decimal number, or the parts form no existing date.
DateTime DateFromYMD(std::string_view text);

// Shifts a date and returns it as "yyyymmdd", or "" when nothing can be computed. The date is
// a "yyyymmdd" text or a date value; any other type, or no date, gives "". Units, without case:
//   "Y" years (a day that does not exist then, 29 February, gives the starting date),
//   "M" months (the day is reduced until it exists: 31 March - 1 month = 28/29 February),
//   "D" days.
// Any other unit, or a result outside the years 1 to 9999, gives "".
std::string AddToDate(const Variant& date, std::string_view unit, int amount);

}  // namespace tessary
