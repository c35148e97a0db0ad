/*
 * Converts between calendar parts and an automation date, a double counting days from 1899-12-30
 * whose fraction is the time of day, and turns such dates into text and back. TryEncodeDateTime
 * checks the parts and builds the day count plus fraction, and DecodeDateTime reverses that by
 * splitting the days into 400-year, 100-year, 4-year and 1-year cycles. Every formatter decodes
 * first. A parsed date ends in TryEncodeDateTime, so it gets the same range checks.
 */
#include "platform/date_time.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace tessary {
namespace {

// Days from 0001-01-01 to 1899-12-30, the epoch of the automation date.
constexpr int64_t kEpochOffset = 693593;
constexpr double kMsPerDay = 86400000.0;

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Counts the days from 0001-01-01 to January 1 of y in the Gregorian calendar. For example, y = 2
// gives p = 1 and so 365 days.
int64_t DaysBeforeYear(int y) {
  const int64_t p = y - 1;
  return p * 365 + p / 4 - p / 100 + p / 400;
}

// m must be 1..12. The leap day counts only from March on, so March of a leap year gives 59 + 1 =
// 60.
int DaysBeforeMonth(int y, int m) {
  static constexpr int kCum[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  return kCum[m - 1] + (m > 2 && IsLeap(y) ? 1 : 0);
}

// snprintf cuts any output longer than 31 characters to fit buf.
std::string Format(const char* fmt, int a, int b, int c) {
  char buf[32];
  std::snprintf(buf, sizeof buf, fmt, a, b, c);
  return buf;
}

}  // namespace

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

bool IsValidDate(int year, int month, int day) {
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
         day <= DaysInMonth(year, month);
}

std::optional<DateTime> TryEncodeDateTime(const DateParts& p) {
  if (!IsValidDate(p.year, p.month, p.day)) return std::nullopt;
  if (p.hour < 0 || p.hour > 23 || p.minute < 0 || p.minute > 59 || p.second < 0 || p.second > 59 ||
      p.millisecond < 0 || p.millisecond > 999) {
    return std::nullopt;
  }
  // For example, 1900-01-01 gives 693595 + 0 + 1 - 1 - 693593 = 2, because 1899-12-30 is day 0.
  const int64_t days =
      DaysBeforeYear(p.year) + DaysBeforeMonth(p.year, p.month) + p.day - 1 - kEpochOffset;
  const double ms = ((p.hour * 60.0 + p.minute) * 60.0 + p.second) * 1000.0 + p.millisecond;
  // Before the epoch the fraction counts forward from the (negative) day, as automation
  // dates do.
  const double frac = ms / kMsPerDay;
  // For a negative day the time is subtracted, so day -1 at 06:00 becomes -1.25. DecodeDateTime
  // reads the fraction back with fabs.
  return DateTime{days >= 0 ? days + frac : days - frac};
}

DateParts DecodeDateTime(DateTime value) {
  DateParts out;
  double whole = std::trunc(value.value);
  double frac = std::fabs(value.value - whole);
  int64_t ms = std::llround(frac * kMsPerDay);
  // When the fraction rounds up to a full day, that day moves into the whole part, away from zero.
  if (ms >= static_cast<int64_t>(kMsPerDay)) {
    ms -= static_cast<int64_t>(kMsPerDay);
    whole += value.value >= 0 ? 1 : -1;
  }
  int64_t n = static_cast<int64_t>(whole) + kEpochOffset;  // days since 0001-01-01
  // A block of 146097 days is one 400-year cycle. Capping c and yy at 3 keeps the last day of a
  // cycle, which is December 31 of a leap year, in that year and not in the next.
  int y = static_cast<int>(n / 146097 * 400 + 1);
  n %= 146097;
  int64_t c = n / 36524;
  if (c == 4) c = 3;
  y += static_cast<int>(c * 100);
  n -= c * 36524;
  y += static_cast<int>(n / 1461 * 4);
  n %= 1461;
  int64_t yy = n / 365;
  if (yy == 4) yy = 3;
  y += static_cast<int>(yy);
  n -= yy * 365;
  int m = 1;
  while (m < 12 && n >= DaysBeforeMonth(y, m + 1)) ++m;
  out.year = y;
  out.month = m;
  out.day = static_cast<int>(n - DaysBeforeMonth(y, m)) + 1;
  out.millisecond = static_cast<int>(ms % 1000);
  ms /= 1000;
  out.second = static_cast<int>(ms % 60);
  ms /= 60;
  out.minute = static_cast<int>(ms % 60);
  out.hour = static_cast<int>(ms / 60);
  return out;
}

DateTime Now() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t t = system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  const int ms =
      static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  return *TryEncodeDateTime(
      {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms});
}

std::string ShortDateText(DateTime value) {
  const DateParts p = DecodeDateTime(value);
  return Format("%.4d/%.2d/%.2d", p.year, p.month, p.day);
}

std::string LongTimeText(DateTime value) {
  const DateParts p = DecodeDateTime(value);
  return Format("%.2d:%.2d:%.2d", p.hour, p.minute, p.second);
}

std::string DateTimeToText(DateTime value) {
  const DateParts p = DecodeDateTime(value);
  // A value on day 0 with a time prints only the time, and a midnight value prints only the date.
  // So day 0 at midnight prints 1899/12/30.
  const bool midnight = p.hour == 0 && p.minute == 0 && p.second == 0 && p.millisecond == 0;
  if (std::trunc(value.value) == 0 && !midnight) return LongTimeText(value);
  if (midnight) return ShortDateText(value);
  return ShortDateText(value) + " " + LongTimeText(value);
}

// Writes 17 digits in the form yyyymmddhhmmssmmm.
std::string StampText(DateTime value) {
  const DateParts p = DecodeDateTime(value);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4d%.2d%.2d%.2d%.2d%.2d%.3d", p.year, p.month, p.day, p.hour,
                p.minute, p.second, p.millisecond);
  return buf;
}

std::optional<DateTime> TryParseDateTime(std::string_view text) {
  DateParts p;
  char sep1 = 0, sep2 = 0;
  int consumed = 0;
  const std::string s(text);
  // %n gives the position after the day. Both separators must be the same, either '/' or '-'.
  if (std::sscanf(s.c_str(), "%4d%c%2d%c%2d%n", &p.year, &sep1, &p.month, &sep2, &p.day,
                  &consumed) != 5 ||
      sep1 != sep2 || (sep1 != '/' && sep1 != '-')) {
    // A pure time of day.
    int n = 0;
    // A time on its own must use up the whole text.
    if (std::sscanf(s.c_str(), "%2d:%2d:%2d%n", &p.hour, &p.minute, &p.second, &n) == 3 &&
        static_cast<size_t>(n) == s.size() && p.hour < 24 && p.minute < 60 && p.second < 60) {
      return DateTime{((p.hour * 60.0 + p.minute) * 60.0 + p.second) / 86400.0};
    }
    return std::nullopt;
  }
  std::string_view rest = std::string_view(s).substr(consumed);
  if (!rest.empty()) {
    if (rest[0] != ' ' && rest[0] != 'T') return std::nullopt;
    const std::string time(rest.substr(1));
    int n = 0;
    if (std::sscanf(time.c_str(), "%2d:%2d:%2d%n", &p.hour, &p.minute, &p.second, &n) != 3) {
      return std::nullopt;
    }
    std::string_view tail = std::string_view(time).substr(n);
    // The fraction after '.' or ':' is padded to three digits, so ".5" becomes 500 ms. Any digits
    // after the third are skipped.
    if (!tail.empty() && (tail[0] == '.' || tail[0] == ':')) {
      std::string digits(tail.substr(1, 3));
      while (digits.size() < 3) digits += '0';
      for (char ch : digits) {
        if (ch < '0' || ch > '9') return std::nullopt;
      }
      p.millisecond = std::stoi(digits);
      tail.remove_prefix(std::min<size_t>(tail.size(), 4));
      while (!tail.empty() && tail[0] >= '0' && tail[0] <= '9') tail.remove_prefix(1);
    }
    if (!tail.empty()) return std::nullopt;
  }
  // The date and time are only range-checked here.
  return TryEncodeDateTime(p);
}

}  // namespace tessary
