/*
 * Formats, parses and shifts calendar dates. FormatDateByKind writes a decoded date in one of five
 * part orders. DateFromYMD parses a fixed "yyyymmdd" text into a date value. AddToDate takes such
 * a text or a date value, decodes it, moves it by years, months or days, and writes it back
 * through YmdText. Unusable input gives an empty text or a zero date.
 */
#include "common/date_format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "common/text.h"

namespace tessary {
namespace {

std::string YmdText(int year, int month, int day) {
  char buf[32];
  // "%.4d" and "%.2d" set minimum digit counts with zero padding, so year 1 becomes "0001" and
  // every year from 1 to 9999 gives eight characters.
  std::snprintf(buf, sizeof buf, "%.4d%.2d%.2d", year, month, day);
  return buf;
}

std::optional<int> DigitsValue(std::string_view part) {
  int value = 0;
  for (char c : part) {
    // Only '0' to '9' count, so a sign, a space or a letter makes the whole part fail.
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

std::string PadNumber(int width, int64_t value) {
  const uint64_t magnitude =
      value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  std::string digits = std::to_string(magnitude);
  // A width of zero or less leaves the digits as they are.
  if (static_cast<int>(digits.size()) < width) {
    digits.insert(0, static_cast<size_t>(width) - digits.size(), '0');
  }
  return value < 0 ? "-" + digits : digits;
}

void FormatDateByKind(int kind, std::string_view separator, DateTime date, std::string& result) {
  // A zero value means no date, so result is emptied before kind is looked at, even for an unknown
  // kind.
  if (date.value == 0) {
    result.clear();
    return;
  }
  const DateParts d = DecodeDateTime(date);
  // An empty separator gives an empty sep, and the parts are then joined directly.
  const std::string sep(separator.substr(0, 1));
  const char* s = sep.c_str();
  char buf[64];
  switch (kind) {
    case 1:
      std::snprintf(buf, sizeof buf, "%.4d%s%.2d%s%.2d", d.year, s, d.month, s, d.day);
      break;
    case 2:
      std::snprintf(buf, sizeof buf, "%.2d%s%.2d%s%.4d", d.month, s, d.day, s, d.year);
      break;
    case 3:
      std::snprintf(buf, sizeof buf, "%.2d%s%.2d%s%.4d", d.day, s, d.month, s, d.year);
      break;
    case 4:
      // 2026 gives 115, which "%.2d" writes in full because it is only a minimum.
      std::snprintf(buf, sizeof buf, "%.2d%s%.2d%s%.2d", d.year - 1911, s, d.month, s, d.day);
      break;
    case 5:
      std::snprintf(buf, sizeof buf, "%.3d%s%.2d%s%.2d", d.year - 1911, s, d.month, s, d.day);
      break;
    default:
      // Returns before the assignment below, so result keeps its earlier content.
      return;
  }
  result = buf;
}

DateTime DateFromYMD(std::string_view text) {
  // Checking the length first keeps the three substr calls inside the text.
  if (text.size() != 8) return DateTime{};
  const auto year = DigitsValue(text.substr(0, 4));
  const auto month = DigitsValue(text.substr(4, 2));
  const auto day = DigitsValue(text.substr(6, 2));
  if (!year || !month || !day) return DateTime{};
  return TryEncodeDateTime({.year = *year, .month = *month, .day = *day}).value_or(DateTime{});
}

std::string AddToDate(const Variant& date, std::string_view unit, int amount) {
  DateTime start;
  if (date.IsText()) {
    start = DateFromYMD(date.Text());
  } else if (date.Type() == VarType::kDate) {
    start = date.ToDate();
  } else {
    return {};
  }
  // A failed parse, or a date value of zero, leaves nothing to shift.
  if (start.value == 0) return {};
  const DateParts d = DecodeDateTime(start);
  if (SameText(unit, "Y")) {
    const int year = d.year + amount;
    // Only 29 February can be missing in another year; the start date is then returned.
    if (!IsValidDate(year, d.month, d.day)) return YmdText(d.year, d.month, d.day);
    return YmdText(year, d.month, d.day);
  }
  if (SameText(unit, "M")) {
    // Counts months from month 0 of year 0. For example, January 2024 minus 25 gives 24288 + 1 -
    // 25 = 24264, which is 2022 remainder 0 and becomes December 2021. int64_t keeps a large
    // amount from overflowing.
    const int64_t total = int64_t{d.year} * 12 + d.month + amount;
    int64_t year = total / 12;
    int64_t month = total % 12;
    if (month == 0) {
      month = 12;
      --year;
    }
    // month < 1 catches a negative remainder, since % takes the sign of a negative total.
    if (year < 1 || year > 9999 || month < 1) return {};
    // The day is clamped to the target month: 31 March 2024 minus one month gives 29 February.
    const int day = std::min(d.day, DaysInMonth(static_cast<int>(year), static_cast<int>(month)));
    return YmdText(static_cast<int>(year), static_cast<int>(month), day);
  }
  if (SameText(unit, "D")) {
    // trunc drops a time-of-day fraction before whole days are added.
    const DateParts shifted = DecodeDateTime(DateTime{std::trunc(start.value) + amount});
    if (!IsValidDate(shifted.year, shifted.month, shifted.day)) return {};
    return YmdText(shifted.year, shifted.month, shifted.day);
  }
  return {};
}

}  // namespace tessary
