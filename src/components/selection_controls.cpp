/*
 * Defines the style enumeration types, the selection that follows its list's changes, and the
 * class tables of the combo box, list box and tab row. TListSelection installs its hook on the
 * list's OnChange when it is constructed, so the owning classes declare the list before selection_
 * and the list exists by then. Each class table points to its parent's StaticClass, forming the
 * chain that property lookups walk.
 */
#include "components/selection_controls.h"

#include "components/detail/published_props.h"

namespace tessary {

using detail::ColorProp;
using detail::ComboBoxProps;
using detail::FontProp;
using detail::ImeNameProp;
using detail::ItemIndexProp;
using detail::ListProp;

namespace {

// Identifier values equal the enumerators' positions, so the casts OrdinalProp makes between the
// field and the ordinal keep names and values aligned.
constexpr Ident kComboBoxStyleIdents[] = {{"csDropDown", 0},
                                          {"csSimple", 1},
                                          {"csDropDownList", 2},
                                          {"csOwnerDrawFixed", 3},
                                          {"csOwnerDrawVariable", 4}};
constexpr Ident kListBoxStyleIdents[] = {{"lbStandard", 0},
                                         {"lbOwnerDrawFixed", 1},
                                         {"lbOwnerDrawVariable", 2},
                                         {"lbVirtual", 3},
                                         {"lbVirtualOwnerDraw", 4}};

}  // namespace

const PropType& ComboBoxStyleType() {
  static constexpr PropType type{"TComboBoxStyle", TypeKind::kEnumeration, kComboBoxStyleIdents};
  return type;
}

const PropType& ListBoxStyleType() {
  static constexpr PropType type{"TListBoxStyle", TypeKind::kEnumeration, kListBoxStyleIdents};
  return type;
}

TListSelection::TListSelection(TStrings& list) : list_(list) {
  list_.OnChange = [this](int changed) {
    if (changed < 0 || changed == index_) index_ = -1;
  };
}

void TListSelection::SetItemIndex(int32_t index) {
  // Checked against the current count: with 3 items, both 3 and -5 select nothing.
  index_ = index >= 0 && index < list_.Count() ? index : -1;
}

const ClassInfo& TCustomComboBox::StaticClass() {
  // Publishes nothing itself; TComboBox adds its properties through ComboBoxProps.
  static const ClassInfo info{"TCustomComboBox", &TWinControl::StaticClass(), {}};
  return info;
}

const ClassInfo& TComboBox::StaticClass() {
  static const ClassInfo info{"TComboBox", &TCustomComboBox::StaticClass(), ComboBoxProps({})};
  return info;
}

const ClassInfo& TCustomListBox::StaticClass() {
  static const ClassInfo info{"TCustomListBox", &TWinControl::StaticClass(), {}};
  return info;
}

const ClassInfo& TListBox::StaticClass() {
  static const ClassInfo info{
      "TListBox",
      &TCustomListBox::StaticClass(),
      {ListProp("Items", &TCustomListBox::Items), ItemIndexProp<TCustomListBox>(),
       OrdinalProp("Style", ListBoxStyleType(), &TCustomListBox::Style), FontProp(), ColorProp(),
       ImeNameProp()}};
  return info;
}

const ClassInfo& TTabSet::StaticClass() {
  static const ClassInfo info{
      "TTabSet",
      &TWinControl::StaticClass(),
      {ListProp("Tabs", &TTabSet::Tabs),
       OrdinalProp<TTabSet>("TabIndex", IntegerType(), &TTabSet::TabIndex, &TTabSet::SetTabIndex),
       FontProp()}};
  return info;
}

}  // namespace tessary
