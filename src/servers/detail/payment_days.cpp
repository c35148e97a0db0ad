/*
 * Computes a document's four payment dates from fifteen term values and keeps results by their
 * exact input. Apply follows one rule. It checks the base, reads days, months and fixed day
 * through WholeNumber, then moves the date by months, days and fixed day with the date helpers,
 * and refuses bad values through Refuse with the column and value. PaymentDays applies four rules
 * by fixed value indexes, and the discount and final dates fall back to earlier dates.
 * PaymentDayMemo builds a byte key from each value's kind, number and text, and forgets everything
 * at once when it is full.
 */
#include "servers/detail/payment_days.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>

#include "common/date_format.h"
#include "common/text.h"
#include "platform/date_time.h"
#include "platform/exception.h"

namespace tessary::detail {
namespace {

// Gives messages such as "PaymentDay: NA005 '1.5' is not a whole number".
[[noreturn]] void Refuse(std::string_view column, std::string_view value, std::string_view why) {
  throw Exception("PaymentDay: " + std::string(column) + " '" + std::string(value) + "' " +
                  std::string(why));
}

// Empty or null counts as 0. Numbers must be integral and at most 1e6 in magnitude. Texts are
// trimmed, may have one leading '+', and must parse completely as an int within the same bound. A
// value with no text form reads as "?" and is refused.
int WholeNumber(const Variant& value, std::string_view column) {
  if (value.IsEmptyOrNull()) return 0;
  if (value.IsNumeric()) {
    const double d = value.ToDouble();
    if (d != std::trunc(d) || std::fabs(d) > 1e6)
      Refuse(column, value.ToText(), "is not a whole number");
    return static_cast<int>(d);
  }
  const std::string text = Trim(value.TryToText().value_or("?"));
  if (text.empty()) return 0;
  int n = 0;
  // from_chars does not accept '+', so it is skipped here: "+5" gives 5, while "5x" fails because
  // end stops short of the text's end.
  const char* begin = text.data() + (text[0] == '+' ? 1 : 0);
  const auto [end, ec] = std::from_chars(begin, text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size() || std::abs(n) > 1000000) {
    Refuse(column, text, "is not a whole number");
  }
  return n;
}

// Replaces the day with the month's length, so "20240215" becomes "20240229".
std::string MonthEnd(const std::string& ymd) {
  const DateParts p = DecodeDateTime(DateFromYMD(ymd));
  return ymd.substr(0, 6) + PadNumber(2, DaysInMonth(p.year, p.month));
}

// The column names serve only the messages. An index of 0 for months or fixed means the rule has
// no such column and counts it as 0. Index 0 is the document date and never a rule column.
struct Rule {
  std::string_view base_column, days_column, months_column, fixed_column;
  size_t base, days, months, fixed;  // indexes into the values; fixed 0 = no fixed day
};

std::string Apply(const std::string& date, std::span<const Variant> v, const Rule& r) {
  const std::string base = Trim(v[r.base].TryToText().value_or("?"));
  if (!base.empty() && base != "1" && base != "2") {
    Refuse(r.base_column, base, "is not a base (1 document date, 2 month end)");
  }
  const int days = WholeNumber(v[r.days], r.days_column);
  const int months = r.months != 0 ? WholeNumber(v[r.months], r.months_column) : 0;
  const int fixed = r.fixed != 0 ? WholeNumber(v[r.fixed], r.fixed_column) : 0;
  if (fixed < 0 || fixed > 31) Refuse(r.fixed_column, std::to_string(fixed), "is not a day 0..31");

  std::string result = base == "2" ? MonthEnd(date) : date;
  result = AddToDate(Variant(result), "M", months);
  // Applied again after the months, because a day cut short would otherwise stay: 20240229 plus
  // one month is 20240329, and this step makes it 20240331.
  if (!result.empty() && base == "2") result = MonthEnd(result);
  // An empty result from AddToDate is passed on untouched to the throw below.
  if (!result.empty()) result = AddToDate(Variant(result), "D", days);
  if (!result.empty() && fixed > 0) {
    DateParts p = DecodeDateTime(DateFromYMD(result));
    // A day past the fixed day, capped at the month's length, moves to the first of the next
    // month: 20240115 with fixed day 10 becomes 20240201 and then 20240210.
    if (p.day > std::min(fixed, DaysInMonth(p.year, p.month))) {
      result = AddToDate(Variant(result.substr(0, 6) + "01"), "M", 1);
      p = DecodeDateTime(DateFromYMD(result));
    }
    if (!result.empty()) {
      result = result.substr(0, 6) + PadNumber(2, std::min(fixed, DaysInMonth(p.year, p.month)));
    }
  }
  if (result.empty())
    throw Exception("PaymentDay: the term moves " + date + " beyond the calendar");
  return result;
}

}  // namespace

std::array<std::string, 4> PaymentDays(std::span<const Variant> v) {
  if (v.size() < 15) {
    throw Exception("PaymentDay: expected 15 values (date, NA004..NA019), got " +
                    std::to_string(v.size()));
  }
  const std::string date = Trim(v[0].TryToText().value_or(""));
  // DateFromYMD giving 0 counts as no date, so both "" and "20240230" are refused here.
  if (DateFromYMD(date).value == 0.0) Refuse("date", date, "is not a date YYYYMMDD");

  std::array<std::string, 4> out;
  out[0] = Apply(date, v, {"NA004", "NA005", "NA006", "NA007", 1, 2, 3, 4});
  out[1] = Apply(date, v, {"NA008", "NA009", "NA010", "NA011", 5, 6, 7, 8});
  // v[9] is NA012, the switch for the discount rule.
  out[2] = Trim(v[9].TryToText().value_or("")) == "Y"
               ? Apply(date, v, {"NA013", "NA014", "NA015", "", 10, 11, 12, 0})
               : out[0];
  // v[13] is NA018, which is also the final rule's base, so any non-empty base turns the rule on.
  out[3] = Trim(v[13].TryToText().value_or("")).empty()
               ? out[1]
               : Apply(date, v, {"NA018", "NA019", "", "", 13, 14, 0, 0});
  return out;
}

const std::array<std::string, 4>& PaymentDayMemo::Days(std::span<const Variant> values) {
  // What PaymentDays reads of each of the fifteen values: its kind, its text and, for a
  // number, its exact value (numbers of the same text may differ in their last places).
  key_.clear();
  for (const Variant& v : values.first(std::min<size_t>(values.size(), 15))) {
    // The kind is written as two bytes, low then high, so values with equal text but different
    // kinds give different keys.
    key_ += static_cast<char>(static_cast<uint16_t>(v.Type()) & 0xFF);
    key_ += static_cast<char>(static_cast<uint16_t>(v.Type()) >> 8);
    if (v.IsNumeric()) {
      const double d = v.ToDouble();
      key_.append(reinterpret_cast<const char*>(&d), sizeof d);
    }
    const std::optional<std::string> text = v.TryToText();
    // UINT32_MAX marks a value without text, apart from an empty text of length 0. The length
    // prefix keeps one value's text from running into the next.
    const uint32_t length = text ? static_cast<uint32_t>(text->size()) : UINT32_MAX;
    key_.append(reinterpret_cast<const char*>(&length), sizeof length);
    if (text) key_ += *text;
  }
  if (const auto hit = known_.find(key_); hit != known_.end()) return hit->second;
  // Computed before anything is stored, so when PaymentDays throws, known_ is left as it was.
  std::array<std::string, 4> days = PaymentDays(values);
  // Once kKept entries exist, all are dropped instead of evicting one.
  if (known_.size() >= kKept) known_.clear();
  return known_.emplace(key_, std::move(days)).first->second;
}

}  // namespace tessary::detail
