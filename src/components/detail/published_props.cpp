/*
 * Builds property-table entries that several control classes share, so Caption, Font, Color,
 * ImeName, edit Text and the combo-box set are published with the same names, types and accessors
 * wherever they appear.
 */
#include "components/detail/published_props.h"

namespace tessary::detail {

PropInfo CaptionProp() { return TextProp("Caption", &TControl::Caption); }
PropInfo FontProp() { return ObjectProp("Font", "TFont", &TControl::Font); }
PropInfo ColorProp() { return OrdinalProp("Color", ColorType(), &TControl::Color); }
PropInfo ImeNameProp() { return TextProp("ImeName", &TWinControl::ImeName); }
PropInfo TextOfEditProp() { return TextProp("Text", &TCustomEdit::Text); }

std::vector<PropInfo> ComboBoxProps(std::initializer_list<PropInfo> more) {
  std::vector<PropInfo> props = {ListProp("Items", &TCustomComboBox::Items),
                                 ItemIndexProp<TCustomComboBox>(),
                                 OrdinalProp("Style", ComboBoxStyleType(), &TCustomComboBox::Style),
                                 TextProp("Text", &TCustomComboBox::Text),
                                 FontProp(),
                                 ColorProp(),
                                 ImeNameProp()};
  // The extra entries go after the shared combo-box entries, in the order the caller gives them.
  props.insert(props.end(), more);
  return props;
}

}  // namespace tessary::detail
