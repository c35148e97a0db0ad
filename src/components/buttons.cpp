/*
 * Builds the published-property tables of the button classes, each held in a function-local static
 * that is created on the first call.
 */
#include "components/buttons.h"

#include "components/detail/published_props.h"

namespace tessary {

using detail::CaptionProp;
using detail::FontProp;

namespace {

// An integer-kind type with its own name, used for NumGlyphs by both glyph buttons.
constexpr PropType kNumGlyphsType{"TNumGlyphs", TypeKind::kInteger};

}  // namespace

const ClassInfo& TSpeedButton::StaticClass() {
  static const ClassInfo info{
      "TSpeedButton",
      &TGraphicControl::StaticClass(),
      {CaptionProp(), FontProp(), ObjectProp("Glyph", "TBitmap", &TSpeedButton::Glyph),
       OrdinalProp("NumGlyphs", kNumGlyphsType, &TSpeedButton::NumGlyphs)}};
  return info;
}

const ClassInfo& TButton::StaticClass() {
  static const ClassInfo info{"TButton", &TWinControl::StaticClass(), {CaptionProp(), FontProp()}};
  return info;
}

const ClassInfo& TBitBtn::StaticClass() {
  // TBitBtn lists only Glyph and NumGlyphs; Caption and Font sit in TButton's class info, which is
  // named here as its parent.
  static const ClassInfo info{"TBitBtn",
                              &TButton::StaticClass(),
                              {ObjectProp("Glyph", "TBitmap", &TBitBtn::Glyph),
                               OrdinalProp("NumGlyphs", kNumGlyphsType, &TBitBtn::NumGlyphs)}};
  return info;
}

}  // namespace tessary
