#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tessary {

// A point in time as the automation layer stores it: days since 1899-12-30 with the time of
// day as the fraction. Zero means "no date" where the callers say so.
struct DateTime {
  double value = 0.0;
  friend bool operator==(DateTime, DateTime) = default;
};

struct DateParts {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};

// True for a day that exists in the proleptic Gregorian calendar (years 1..9999).
bool IsValidDate(int year, int month, int day);
int DaysInMonth(int year, int month);

// Builds a date; nullopt when the parts do not form an existing date or time.
std::optional<DateTime> TryEncodeDateTime(const DateParts& parts);
DateParts DecodeDateTime(DateTime value);

// The current local date and time, to the millisecond.
DateTime Now();

// Texts in the platform's default formats: short date "yyyy/mm/dd", long time "hh:nn:ss".
// DateTimeToText leaves out the time at exactly midnight and the date for a pure time of day.
std::string ShortDateText(DateTime value);
std::string LongTimeText(DateTime value);
std::string DateTimeToText(DateTime value);

// "YYYYMMDDHHNNSSZZZ", each part zero-padded.
std::string StampText(DateTime value);

// Reads the texts DateTimeToText writes, and "YYYY-MM-DD[ hh:nn:ss[.zzz]]" as databases do.
std::optional<DateTime> TryParseDateTime(std::string_view text);

}  // namespace tessary
