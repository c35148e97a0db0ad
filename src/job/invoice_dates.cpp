// Month-end correction and closing-day windows.

#include "job/invoice_dates.h"

#include <charconv>
#include <cstdio>

#include "common/date_format.h"
#include "common/text.h"

namespace tessary {
namespace {

// The decimal number of text, or 0 when text is not one.
int NumberOr0(std::string_view text) {
  // from_chars must consume the whole text, so "3a", "" or an overflowing number all give 0.
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

// A start past the end gives an empty view, and substr clips the count: in "2024043" the day is
// "3".
std::string_view Part(std::string_view text, size_t from, size_t count) {
  return from < text.size() ? text.substr(from, count) : std::string_view();
}

// At least two digits, zero-filled.
std::string TwoDigits(int value) {
  // The precision pads with zeros to two digits: 5 gives "05", 123 stays "123".
  char text[16];
  std::snprintf(text, sizeof text, "%.2d", value);
  return text;
}

}  // namespace

std::string CorrectMonthEnd(std::string_view date) {
  const std::string text = Trim(date);
  const int year = NumberOr0(Part(text, 0, 4));
  const int month = NumberOr0(Part(text, 4, 2));
  const int day = NumberOr0(Part(text, 6, 2));
  int last_day = 0;
  switch (month) {
    case 2:
      // Only divisibility by 4 is tested, so 2100 gets a 29th.
      last_day = year % 4 == 0 ? 29 : 28;
      // Any day from the 29th on becomes the month's last day, also the 29th of a common year.
      if (day < 29) return text;
      return text.substr(0, 6) + TwoDigits(last_day);
    case 4:
    case 6:
    case 9:
    case 11:
      last_day = 30;
      break;
    case 1:
    case 3:
    case 5:
    case 7:
    case 8:
    case 10:
    case 12:
      last_day = 31;
      break;
    default:
      return {};
  }
  // For 20240431: month 4, last day 30, day 31, giving 20240430.
  if (day <= last_day) return text;
  return text.substr(0, 6) + TwoDigits(last_day);
}

int ClosingDay(std::string_view ma043) {
  const std::string text = Trim(ma043);
  std::string_view digits = text;
  // Nine digits at most keep std::stoi within int. It parses the trimmed text, so a sign is kept.
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
  if (digits.empty() || digits.size() > 9 ||
      digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return 0;
  }
  return std::stoi(text);
}

ClosingWindow MakeClosingWindow(std::string_view period, int closing_day) {
  const std::string p(period);
  if (closing_day == 0) return {p + "01", p + "31"};
  // For period 202403 the previous month is "202402", so closing day 25 gives 20240226 to
  // 20240325. For 202401 it is "202312".
  const std::string previous = AddToDate(Variant(p + "01"), "M", -1).substr(0, 6);
  return {previous + TwoDigits(closing_day + 1), p + TwoDigits(closing_day)};
}

bool InClosingWindow(std::string_view date, const ClosingWindow& window,
                     std::string_view closing_date) {
  // Plain text comparison: with an empty closing date any non-empty end is after it.
  return date >= window.start && date <= window.end && window.end > closing_date;
}

bool IsValidPeriod(std::string_view period) {
  if (period.size() != 6 || period.find_first_not_of("0123456789") != std::string_view::npos) {
    return false;
  }
  const int month = NumberOr0(period.substr(4, 2));
  return month >= 1 && month <= 12;
}

}  // namespace tessary
