/*
 * Builds one SQL WHERE fragment from a column's selection criterion. AddCondition calls
 * BuildCondition. BuildCondition sorts the criterion into nothing, a single value, a range or a
 * marked list, and passes it to RangeCondition or ListCondition. Both of these turn every value
 * through a Literal, which quotes texts or trims and checks numbers. Everything that can throw
 * runs before where is touched.
 */
#include "common/sql_condition.h"

#include <cctype>
#include <vector>

#include "common/text.h"
#include "common/values.h"
#include "platform/exception.h"

namespace tessary {
namespace {

// The text of element index, or "" when it is missing or has no text form.
std::string ElementText(const Variant& array, int index) {
  // Out-of-range indexes read as absent, so a one-element range has no upper bound.
  if (index < array.LowBound() || index > array.HighBound()) return {};
  return array[index].TryToText().value_or(std::string());
}

bool IsDecimalNumber(std::string_view s) {
  // One leading sign is allowed. After it, only digits with at most one dot: in "1.2.3" the
  // fraction holds a dot and fails.
  if (s.starts_with('-') || s.starts_with('+')) s.remove_prefix(1);
  const size_t dot = s.find('.');
  const std::string_view whole = s.substr(0, dot);
  const std::string_view fraction = dot == std::string_view::npos ? "" : s.substr(dot + 1);
  auto digits = [](std::string_view d) {
    for (char c : d) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
  };
  // "5." and ".5" pass. A lone ".", "-" or empty text fails because both parts are empty, and
  // exponents and hex fail on their letters.
  return !(whole.empty() && fraction.empty()) && digits(whole) && digits(fraction);
}

class Literal {
 public:
  // The kind is checked at construction, and BuildCondition builds the Literal first, so an
  // unknown kind raises even for an empty criterion.
  Literal(std::string_view column, int kind) : column_(column), kind_(kind) {
    if (kind != kTextValues && kind != kNumberValues) {
      throw Exception("unknown value kind " + std::to_string(kind) + " for column " +
                      std::string(column) + " (1 = text, 2 = number)");
    }
  }
  // A text is quoted as given, without trimming. A number is trimmed and then checked, so " -2.5 "
  // becomes -2.5.
  std::string operator()(std::string_view value) const {
    if (kind_ == kTextValues) return QuotedStr(value);
    const std::string number = Trim(value);
    if (!IsDecimalNumber(number)) {
      throw ConvertError("'" + std::string(value) + "' is not a valid number for column " +
                         std::string(column_));
    }
    return number;
  }

 private:
  // Views the caller's column text; each Literal lives only within one BuildCondition call.
  std::string_view column_;
  int kind_;
};

std::string RangeCondition(std::string_view column, const std::string& low, const std::string& high,
                           const Literal& literal) {
  const std::string col(column);
  // Bounds are compared exactly, so "a" and "A", or " A" and "A", still form a Between.
  if (!low.empty() && !high.empty() && low != high) {
    return " (" + col + " Between " + literal(low) + " and " + literal(high) + ") ";
  }
  if (!low.empty() && low == high) return " (" + col + "=" + literal(low) + ") ";
  if (!low.empty()) return " (" + col + ">= " + literal(low) + ")";
  // A criterion with only an upper bound also lets through rows whose column is NULL.
  if (!high.empty()) return " (" + col + "<= " + literal(high) + " OR " + col + " IS NULL )";
  return {};
}

std::string ListCondition(std::string_view column, const Variant& list, const Literal& literal) {
  std::string joined;
  // Starts at 1 to skip the marker in element 0.
  for (int i = 1; i <= list.HighBound(); ++i) {
    const Variant& item = list[i];
    // A nested array contributes only its element 0; empty items are skipped, so a list of only
    // empty items gives no condition.
    const std::string text = item.IsArray() ? ElementText(item, 0) : ElementText(list, i);
    if (text.empty()) continue;
    if (!joined.empty()) joined += ", ";
    joined += literal(text);
  }
  if (joined.empty()) return {};
  return "(" + std::string(column) + " IN (" + joined + "))";
}

std::string BuildCondition(std::string_view column, const Variant& value, int value_kind) {
  const Literal literal(column, value_kind);
  if (value.IsEmptyOrNull()) return {};
  // A single value acts as a lower bound only.
  if (!value.IsArray()) return RangeCondition(column, value.TryToText().value_or(""), "", literal);
  if (value.DimCount() != 1) {
    throw Exception("the criterion for column " + std::string(column) + " is an array of " +
                    std::to_string(value.DimCount()) +
                    " dimensions; expected a value, a range or a list");
  }
  if (IsMarkedArray(value, kListMarker)) return ListCondition(column, value, literal);
  // A marked range moves both bounds one place past the marker.
  const int first = IsMarkedArray(value, kRangeMarker) ? 1 : 0;
  return RangeCondition(column, ElementText(value, first), ElementText(value, first + 1), literal);
}

}  // namespace

void AddCondition(std::string& where, std::string_view column, const Variant& value,
                  std::string& condition, int value_kind) {
  // Clearing condition first means a throw from BuildCondition leaves condition empty rather than
  // stale.
  condition.clear();
  condition = BuildCondition(column, value, value_kind);
  // An empty condition leaves where unchanged.
  if (condition.empty()) return;
  where += where.empty() ? "Where " + condition : " and " + condition;
}

}  // namespace tessary
