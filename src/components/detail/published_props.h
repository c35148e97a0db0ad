#pragma once

// Property-table entries that several families of controls publish alike. For the sources of
// this folder only.

#include <initializer_list>
#include <string_view>
#include <vector>

#include "components/controls.h"
#include "components/selection_controls.h"

namespace tessary::detail {

// Caption, Font and Color of any control; ImeName of a control with a window of its own; Text of
// an edit box.
PropInfo CaptionProp();
PropInfo FontProp();
PropInfo ColorProp();
PropInfo ImeNameProp();
PropInfo TextOfEditProp();

// A text list published as an object of type "TStrings".
template <class C>
PropInfo ListProp(std::string_view name, TStrings C::*field) {
  return ObjectProp(name, "TStrings", field);
}

// The selected position of a selection control, read and set through its ItemIndex methods.
template <class C>
PropInfo ItemIndexProp() {
  return OrdinalProp<C>("ItemIndex", IntegerType(), &C::ItemIndex, &C::SetItemIndex);
}

// What a combo box publishes, followed by more properties of its own class.
std::vector<PropInfo> ComboBoxProps(std::initializer_list<PropInfo> more);

}  // namespace tessary::detail
