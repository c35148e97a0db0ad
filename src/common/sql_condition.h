#pragma once

#include <string>
#include <string_view>

#include "platform/variant.h"

namespace tessary {

// Value kinds of AddCondition.
inline constexpr int kTextValues = 1;    // every value quoted, single quotes doubled
inline constexpr int kNumberValues = 2;  // every value must read as a decimal number; unquoted

// Turns a selection criterion on one column into a parenthesised SQL condition, returns it in
// condition (empty when the criterion selects nothing) and appends it to where: "Where " +
// condition on an empty clause, " and " + condition otherwise.
// The criterion is empty or null (no condition), a single value (lower bound), a range
// (an array [lower, upper], or [kRangeMarker, lower, upper]) or a list ([kListMarker, items...];
// an item that is an array contributes its element 0). Missing, empty or null bounds and items
// count as absent. Values are never pasted into the SQL unchecked: texts are quoted; numbers
// are validated.
// Raises ConvertError for a value that is no number under kNumberValues, and Exception for an
// unknown value kind or a criterion array of more than one dimension; where is then unchanged.
void AddCondition(std::string& where, std::string_view column, const Variant& value,
                  std::string& condition, int value_kind);

}  // namespace tessary
