/*
 * Builds the class records of the component-set controls. Each StaticClass keeps one
 * function-local static ClassInfo holding the class name, a pointer to the parent's record and the
 * properties the class publishes itself, so an empty list publishes only what the ancestors
 * publish. The aligned grid's lookups return a pointer into its maps or nullptr; only the header's
 * Provide forms add entries.
 */
#include "components/component_sets.h"

#include <string>
#include <string_view>

#include "components/detail/published_props.h"

namespace tessary {

using detail::CaptionProp;
using detail::ColorProp;
using detail::ComboBoxProps;
using detail::FontProp;
using detail::ImeNameProp;
using detail::ItemIndexProp;
using detail::ListProp;
using detail::TextOfEditProp;

namespace {

// The hint of a control's embedded button, published as ButtonHint.
template <class C>
PropInfo ButtonHintProp() {
  // Reads and writes the Hint of the embedded Button, not the control's own Hint. The setter
  // copies the view into a string the button then holds.
  return TextProp<C>(
      "ButtonHint", [](const C& c) { return c.Button.Hint; },
      [](C& c, std::string_view v) { c.Button.Hint = std::string(v); });
}

}  // namespace

// An empty list, so it publishes what TSpeedButton publishes, under its own class name.
const ClassInfo& TGSpeedButton::StaticClass() {
  static const ClassInfo info{"TGSpeedButton", &TSpeedButton::StaticClass(), {}};
  return info;
}

const ClassInfo& TStringAlignGrid::StaticClass() {
  static const ClassInfo info{"TStringAlignGrid", &TStringGrid::StaticClass(), {}};
  return info;
}

// Uses find rather than operator[] so a plain lookup never creates a record; std::map keeps an
// entry's address across later inserts, so the pointer stays usable after further Provide calls.
TAlignGridExtras* TStringAlignGrid::Cell(int col, int row) {
  const auto it = cells_.find({col, row});
  return it == cells_.end() ? nullptr : &it->second;
}

TAlignGridExtras* TStringAlignGrid::Column(int col) {
  const auto it = columns_.find(col);
  return it == columns_.end() ? nullptr : &it->second;
}

TAlignGridExtras* TStringAlignGrid::Row(int row) {
  const auto it = rows_.find(row);
  return it == rows_.end() ? nullptr : &it->second;
}

// Only the three word lists, HintWord, Caption and Font are published; ListView and Buttons are
// members that stay out of property lookup by name.
const ClassInfo& TSelectPanel::StaticClass() {
  static const ClassInfo info{
      "TSelectPanel",
      &TWinControl::StaticClass(),
      {CaptionProp(), FontProp(), ListProp("ChildHints", &TSelectPanel::ChildHints),
       ListProp("BeginWords", &TSelectPanel::BeginWords),
       ListProp("FinalWords", &TSelectPanel::FinalWords),
       TextProp("HintWord", &TSelectPanel::HintWord)}};
  return info;
}

const ClassInfo& TVlBtnDBEdit::StaticClass() {
  static const ClassInfo info{
      "TVlBtnDBEdit",
      &TCustomEdit::StaticClass(),
      {TextOfEditProp(), FontProp(), ColorProp(), ImeNameProp(), ButtonHintProp<TVlBtnDBEdit>()}};
  return info;
}

// ComboBoxProps is given ButtonHint to publish along with the combo-box properties.
const ClassInfo& TVlBtnDBCombo::StaticClass() {
  // A combo box of its own kind: what a TComboBox publishes, and its button's hint.
  static const ClassInfo info{"TVlBtnDBCombo", &TCustomComboBox::StaticClass(),
                              ComboBoxProps({ButtonHintProp<TVlBtnDBCombo>()})};
  return info;
}

// Derives from TCustomEdit, yet publishes Items and ItemIndex as a combo box does; ItemIndex goes
// through ItemIndex()/SetItemIndex, which hand the index to selection_.
const ClassInfo& TwwDBCustomComboBox::StaticClass() {
  static const ClassInfo info{
      "TwwDBCustomComboBox",
      &TCustomEdit::StaticClass(),
      {ListProp("Items", &TwwDBCustomComboBox::Items), ItemIndexProp<TwwDBCustomComboBox>(),
       TextOfEditProp(), FontProp(), ColorProp(), ImeNameProp()}};
  return info;
}

const ClassInfo& TwwDBComboBox::StaticClass() {
  static const ClassInfo info{"TwwDBComboBox", &TwwDBCustomComboBox::StaticClass(), {}};
  return info;
}

}  // namespace tessary
