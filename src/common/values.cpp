/*
 * Reads Variant arrays of run parameters and recognises marked ones. GetParamItem checks the outer
 * array, fetches one entry and, when sub_index is not negative, resolves an element of it.
 * IsMarkedArray tells a range or list, whose element 0 holds kRangeMarker or kListMarker, apart
 * from a plain array. Every index outside its bounds raises Exception, with the bounds written by
 * BoundsText.
 */
#include "common/values.h"

#include "platform/exception.h"

namespace tessary {
namespace {

std::string BoundsText(const Variant& array) {
  return std::to_string(array.LowBound()) + ".." + std::to_string(array.HighBound());
}

}  // namespace

bool IsMarkedArray(const Variant& value, char marker) {
  // The bounds must include 0 so that value[0] exists before it is read.
  if (!value.IsArray() || value.DimCount() != 1 || value.LowBound() > 0 || value.HighBound() < 0) {
    return false;
  }
  const Variant& first = value[0];
  return first.IsText() && first.Text().size() == 1 && first.Text()[0] == marker;
}

Variant Choose(bool condition, const Variant& if_true, const Variant& if_false) {
  return condition ? if_true : if_false;
}

Variant GetParamItem(const Variant& params, int index, int sub_index) {
  if (!params.IsArray() || params.DimCount() != 1) {
    throw Exception("the run parameters are not a one-dimensional array");
  }
  if (index < params.LowBound() || index > params.HighBound()) {
    throw Exception("run parameter " + std::to_string(index) + " is missing: the array holds " +
                    BoundsText(params));
  }
  const Variant& entry = params[index];
  if (sub_index < 0) return entry;
  if (entry.IsArray()) {
    if (entry.DimCount() != 1) {
      throw Exception("run parameter " + std::to_string(index) + " is not a one-dimensional array");
    }
    int sub = sub_index;
    if (IsMarkedArray(entry, kRangeMarker) || IsMarkedArray(entry, kListMarker)) {
      // For the range marker, "A", "Z" with bounds 0..2, sub 0 becomes 1 and reads "A", sub 3
      // becomes 2 and reads "Z", and sub 4 stays as it is and raises.
      if (sub == 0) sub = 1;
      if (sub == entry.HighBound() + 1) sub = entry.HighBound();
    }
    if (sub < entry.LowBound() || sub > entry.HighBound()) {
      throw Exception("run parameter " + std::to_string(index) + " has no element " +
                      std::to_string(sub) + ": its bounds are " + BoundsText(entry));
    }
    return entry[sub];
  }
  // A value that is not an array ignores sub_index, and an empty or null one becomes an empty
  // text.
  if (entry.IsEmptyOrNull()) return Variant(std::string());
  return entry;
}

}  // namespace tessary
