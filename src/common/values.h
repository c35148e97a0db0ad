#pragma once

#include <string>
#include <string_view>

#include "platform/variant.h"

namespace tessary {

// Element 0 of an array criterion that marks it as a range (bounds in elements 1 and 2) or as
// a list (items in elements 1 up to the upper bound).
inline constexpr char kRangeMarker = '\x04';
inline constexpr char kListMarker = '\x05';

// True when value is a one-dimensional array whose element 0 is the one-character text marker.
bool IsMarkedArray(const Variant& value, char marker);

// The first value when condition holds, otherwise the second (a copy).
Variant Choose(bool condition, const Variant& if_true, const Variant& if_false);

// Entry index of the one-dimensional run-parameter array. With a negative sub_index the entry
// itself; otherwise, by the entry:
//  - a range or list (marked array): its element sub_index, where 0 reads as 1 and one beyond
//    the upper bound reads as the upper bound, so 0 gives the first value;
//  - any other array: its element sub_index;
//  - empty or null: an empty text;
//  - anything else: the entry itself.
// Raises Exception when params is not a one-dimensional array or an index lies outside the
// bounds of the array it indexes.
Variant GetParamItem(const Variant& params, int index, int sub_index);

}  // namespace tessary
