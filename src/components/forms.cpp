/*
 * Declares the published properties of forms, data modules, the screen and the application, and
 * runs a form's life cycle. AfterConstruction ends the loading of every owned component and then
 * runs the creation handler. SetVisible runs the show handler only when a hidden form becomes
 * visible. Screen() and Application() each hand out one process-wide instance.
 */
#include "components/forms.h"

#include "components/detail/published_props.h"

namespace tessary {

using detail::CaptionProp;
using detail::ColorProp;
using detail::FontProp;

namespace {

constexpr Ident kPositionIdents[] = {{"poDesigned", 0},       {"poDefault", 1},
                                     {"poDefaultPosOnly", 2}, {"poDefaultSizeOnly", 3},
                                     {"poScreenCenter", 4},   {"poDesktopCenter", 5},
                                     {"poMainFormCenter", 6}, {"poOwnerFormCenter", 7}};
constexpr Ident kBorderStyleIdents[] = {{"bsNone", 0},   {"bsSingle", 1},     {"bsSizeable", 2},
                                        {"bsDialog", 3}, {"bsToolWindow", 4}, {"bsSizeToolWin", 5}};
// The values 0..3 line up with the bit positions of the TBorderIcon flags 1, 2, 4 and 8.
constexpr Ident kBorderIconIdents[] = {
    {"biSystemMenu", 0}, {"biMinimize", 1}, {"biMaximize", 2}, {"biHelp", 3}};

constexpr PropType kPositionType{"TPosition", TypeKind::kEnumeration, kPositionIdents};
constexpr PropType kBorderStyleType{"TFormBorderStyle", TypeKind::kEnumeration, kBorderStyleIdents};
constexpr PropType kBorderIconsType{"TBorderIcons", TypeKind::kSet, kBorderIconIdents};

}  // namespace

const ClassInfo& TCustomForm::StaticClass() {
  static const ClassInfo info{
      "TCustomForm",
      &TWinControl::StaticClass(),
      {CaptionProp(), FontProp(), ColorProp(),
       OrdinalProp<TCustomForm>("Visible", BooleanType(), &TCustomForm::Showing,
                                &TCustomForm::SetVisible),
       OrdinalProp("ClientWidth", IntegerType(), &TCustomForm::ClientWidth),
       OrdinalProp("ClientHeight", IntegerType(), &TCustomForm::ClientHeight),
       OrdinalProp("BorderStyle", kBorderStyleType, &TCustomForm::BorderStyle),
       OrdinalProp("BorderIcons", kBorderIconsType, &TCustomForm::BorderIcons),
       OrdinalProp("Position", kPositionType, &TCustomForm::Position),
       OrdinalProp("KeyPreview", BooleanType(), &TCustomForm::KeyPreview),
       OrdinalProp("Scaled", BooleanType(), &TCustomForm::Scaled),
       OrdinalProp("OldCreateOrder", BooleanType(), &TCustomForm::OldCreateOrder),
       OrdinalProp("PixelsPerInch", IntegerType(), &TCustomForm::PixelsPerInch)}};
  return info;
}

// The lambda receives itself as a parameter so it can recurse. Owned components end loading before
// their owner does, and the form itself ends last. Only components still loading get Loaded(), so
// none gets it twice.
void TCustomForm::AfterConstruction() {
  // Every component the form's resource made, at any depth, ends loading before the form's
  // creation handler sees them.
  const auto end_loading = [](auto& self, TComponent& c) -> void {
    for (int i = 0; i < c.ComponentCount(); ++i) self(self, c.Components(i));
    if (c.Loading()) c.Loaded();
  };
  end_loading(end_loading, *this);
  // DoCreate runs only after the walk, so the creation handler never sees a component that is
  // still loading.
  DoCreate();
}

// The show handler runs only when the form changes from hidden to visible: setting true twice runs
// it once, and hiding never runs it. Painting is left to Show.
void TCustomForm::SetVisible(bool visible) {
  const bool was = Visible;
  Visible = visible;
  if (visible && !was) DoShow();
}

const ClassInfo& TForm::StaticClass() {
  static const ClassInfo info{"TForm", &TCustomForm::StaticClass(), {}};
  return info;
}

const ClassInfo& TDataModule::StaticClass() {
  static const ClassInfo info{"TDataModule", &TComponent::StaticClass(), {}};
  return info;
}

const ClassInfo& TScreen::StaticClass() {
  static const ClassInfo info{"TScreen",
                              &TComponent::StaticClass(),
                              {ObjectProp("IconFont", "TFont", &TScreen::IconFont),
                               ObjectProp("HintFont", "TFont", &TScreen::HintFont),
                               ObjectProp("MenuFont", "TFont", &TScreen::MenuFont)}};
  return info;
}

// The screen is built on the first call and shared by every later caller.
TScreen& Screen() {
  static TScreen screen;
  return screen;
}

const ClassInfo& TApplication::StaticClass() {
  static const ClassInfo info{"TApplication",
                              &TComponent::StaticClass(),
                              {OrdinalProp("ShowHint", BooleanType(), &TApplication::ShowHint)}};
  return info;
}

TApplication& Application() {
  static TApplication application;
  return application;
}

}  // namespace tessary
