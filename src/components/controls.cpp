/*
 * Defines the class records of the basic controls and the few behaviours they keep. TControl
 * publishes the geometry, visibility, hint and cursor that every control inherits through the
 * parent pointer; each derived record lists only what it adds, and the shared Caption, Font,
 * Color, Text and ImeName properties come from the detail helpers. Enumeration property types are
 * built from ident tables whose values follow the declaration order of the enums in controls.h.
 * TGauge's setters keep min <= progress <= max whichever bound moves.
 */
#include "components/controls.h"

#include <algorithm>

#include "components/detail/published_props.h"

namespace tessary {

using detail::CaptionProp;
using detail::ColorProp;
using detail::FontProp;
using detail::ImeNameProp;
using detail::ListProp;
using detail::TextOfEditProp;

namespace {

// Values run from 0 in the order of TBevelShape, so the stored enum and the ident value agree.
constexpr Ident kBevelShapeIdents[] = {{"bsBox", 0},        {"bsFrame", 1},    {"bsTopLine", 2},
                                       {"bsBottomLine", 3}, {"bsLeftLine", 4}, {"bsRightLine", 5},
                                       {"bsSpacer", 6}};
constexpr Ident kBevelStyleIdents[] = {{"bsLowered", 0}, {"bsRaised", 1}};
constexpr Ident kGaugeKindIdents[] = {
    {"gkText", 0}, {"gkHorizontalBar", 1}, {"gkVerticalBar", 2}, {"gkPie", 3}, {"gkNeedle", 4}};

constexpr PropType kBevelShapeType{"TBevelShape", TypeKind::kEnumeration, kBevelShapeIdents};
constexpr PropType kBevelStyleType{"TBevelStyle", TypeKind::kEnumeration, kBevelStyleIdents};
constexpr PropType kGaugeKindType{"TGaugeKind", TypeKind::kEnumeration, kGaugeKindIdents};

}  // namespace

const ClassInfo& TControl::StaticClass() {
  static const ClassInfo info{
      "TControl",
      &TComponent::StaticClass(),
      {OrdinalProp("Left", IntegerType(), &TControl::Left),
       OrdinalProp("Top", IntegerType(), &TControl::Top),
       OrdinalProp("Width", IntegerType(), &TControl::Width),
       OrdinalProp("Height", IntegerType(), &TControl::Height),
       OrdinalProp("Visible", BooleanType(), &TControl::Visible),
       OrdinalProp("Enabled", BooleanType(), &TControl::Enabled), TextProp("Hint", &TControl::Hint),
       OrdinalProp("ShowHint", BooleanType(), &TControl::ShowHint),
       OrdinalProp("Cursor", CursorType(), &TControl::Cursor)}};
  return info;
}

const ClassInfo& TGraphicControl::StaticClass() {
  static const ClassInfo info{"TGraphicControl", &TControl::StaticClass(), {}};
  return info;
}

const ClassInfo& TWinControl::StaticClass() {
  static const ClassInfo info{"TWinControl", &TControl::StaticClass(), {}};
  return info;
}

const ClassInfo& TLabel::StaticClass() {
  static const ClassInfo info{
      "TLabel", &TGraphicControl::StaticClass(), {CaptionProp(), FontProp(), ColorProp()}};
  return info;
}

const ClassInfo& TBevel::StaticClass() {
  static const ClassInfo info{"TBevel",
                              &TGraphicControl::StaticClass(),
                              {OrdinalProp("Shape", kBevelShapeType, &TBevel::Shape),
                               OrdinalProp("Style", kBevelStyleType, &TBevel::Style)}};
  return info;
}

// MinValue, MaxValue and Progress go through getter/setter pairs, so a write by name is clamped
// just as a direct call is.
const ClassInfo& TGauge::StaticClass() {
  static const ClassInfo info{
      "TGauge",
      &TGraphicControl::StaticClass(),
      {OrdinalProp("Kind", kGaugeKindType, &TGauge::Kind),
       OrdinalProp("ForeColor", ColorType(), &TGauge::ForeColor),
       OrdinalProp("BackColor", ColorType(), &TGauge::BackColor), FontProp(),
       OrdinalProp<TGauge>("MinValue", IntegerType(), &TGauge::MinValue, &TGauge::SetMinValue),
       OrdinalProp<TGauge>("MaxValue", IntegerType(), &TGauge::MaxValue, &TGauge::SetMaxValue),
       OrdinalProp<TGauge>("Progress", IntegerType(), &TGauge::Progress, &TGauge::SetProgress),
       OrdinalProp("ShowText", BooleanType(), &TGauge::ShowText)}};
  return info;
}

// Raising min above max pulls max up to it, then progress is clamped again: from 0..100 with
// progress 50, SetMinValue(120) gives 120..120 and progress 120.
void TGauge::SetMinValue(int32_t value) {
  min_ = value;
  max_ = std::max(max_, value);
  SetProgress(progress_);
}

// The mirror case: from 0..100 with progress 50, SetMaxValue(-5) gives -5..-5 and progress -5.
void TGauge::SetMaxValue(int32_t value) {
  max_ = value;
  min_ = std::min(min_, value);
  SetProgress(progress_);
}

// std::clamp needs min_ <= max_, which both range setters keep.
void TGauge::SetProgress(int32_t value) { progress_ = std::clamp(value, min_, max_); }

// Works in 64 bits so that neither the range nor the product by 100 overflows, even for a range
// from INT32_MIN to INT32_MAX. Division truncates: for 10..30 with progress 15, (15-10)*100/20 =
// 25. An empty range gives 0.
int TGauge::PercentDone() const {
  const int64_t range = int64_t{max_} - min_;
  if (range == 0) return 0;
  return static_cast<int>((int64_t{progress_} - min_) * 100 / range);
}

const ClassInfo& TCustomEdit::StaticClass() {
  static const ClassInfo info{"TCustomEdit", &TWinControl::StaticClass(), {}};
  return info;
}

const ClassInfo& TEdit::StaticClass() {
  static const ClassInfo info{"TEdit",
                              &TCustomEdit::StaticClass(),
                              {TextOfEditProp(), FontProp(), ColorProp(), ImeNameProp()}};
  return info;
}

// A memo publishes its Lines list rather than Text.
const ClassInfo& TMemo::StaticClass() {
  static const ClassInfo info{
      "TMemo",
      &TCustomEdit::StaticClass(),
      {ListProp("Lines", &TMemo::Lines), FontProp(), ColorProp(), ImeNameProp()}};
  return info;
}

const ClassInfo& TMenu::StaticClass() {
  static const ClassInfo info{"TMenu",
                              &TComponent::StaticClass(),
                              {OrdinalProp("OwnerDraw", BooleanType(), &TMenu::OwnerDraw)}};
  return info;
}

const ClassInfo& TMainMenu::StaticClass() {
  static const ClassInfo info{"TMainMenu", &TMenu::StaticClass(), {}};
  return info;
}

const ClassInfo& TPopupMenu::StaticClass() {
  static const ClassInfo info{"TPopupMenu", &TMenu::StaticClass(), {}};
  return info;
}

// The ten hints follow the button order given in the header.
TDBNavigator::TDBNavigator()
    : Hints{"First record",  "Prior record", "Next record", "Last record", "Insert record",
            "Delete record", "Edit record",  "Post edit",   "Cancel edit", "Refresh data"} {}

const ClassInfo& TDBNavigator::StaticClass() {
  static const ClassInfo info{"TDBNavigator",
                              &TWinControl::StaticClass(),
                              {ListProp("Hints", &TDBNavigator::Hints), FontProp()}};
  return info;
}

}  // namespace tessary
