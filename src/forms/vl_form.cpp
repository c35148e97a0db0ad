/*
 * Builds the base form and its behaviour when created and shown. The constructor creates the
 * converter and the language controller as the form's own components, then sets the design
 * properties. DoCreate runs FormCreate, which goes over every component: it clears input-method
 * names, switches fonts under code page 437 and adds disabled images to glyphs. DoShow runs
 * FormShow, which applies language packages through ApplyPackages by walking the ClassInfo parent
 * chain. ConvertForm and GetLangText go through the same converter.
 */
#include "forms/vl_form.h"

#include <deque>

#include "components/component_sets.h"
#include "forms/disabled_glyph.h"
#include "forms/prop_utils.h"
#include "platform/codepage.h"
#include "platform/paths.h"

namespace tessary {
namespace {

constexpr int kGb = 936;

// Adds the disabled image to a one-image glyph.
void TreatButton(TBitmap& glyph, int32_t& num_glyphs) {
  // Only one-image glyphs change; a treated glyph then counts 2, so treating it again does
  // nothing.
  if (num_glyphs != 1) return;
  AddDisabledGlyph(&glyph);
  num_glyphs = 2;
}

void TreatGlyphs(TComponent& c) {
  // The first matching cast wins, so each component is treated as one kind only.
  if (auto* edit = dynamic_cast<TVlBtnDBEdit*>(&c)) {
    TreatButton(edit->Button.Glyph, edit->Button.NumGlyphs);
  } else if (auto* combo = dynamic_cast<TVlBtnDBCombo*>(&c)) {
    TreatButton(combo->Button.Glyph, combo->Button.NumGlyphs);
  } else if (auto* speed = dynamic_cast<TSpeedButton*>(&c)) {  // TGSpeedButton too
    TreatButton(speed->Glyph, speed->NumGlyphs);
  } else if (auto* bit = dynamic_cast<TBitBtn*>(&c)) {
    TreatButton(bit->Glyph, bit->NumGlyphs);
  } else if (auto* panel = dynamic_cast<TSelectPanel*>(&c)) {
    for (TSpeedButton& button : panel->Buttons) TreatButton(button.Glyph, button.NumGlyphs);
  }
}

// The base form's own components, as its resource makes them.
TCodeConverter& MakeConverter(TComponent& form) {
  auto& converter = form.Create<TCodeConverter>("VlConverter");
  converter.DesignType = TDesignType::dtClient;
  return converter;
}

TVlLangController& MakeController(TComponent& form) {
  auto& controller = form.Create<TVlLangController>("LangController");
  // The controller starts inactive and becomes active only when ApplyPackages finds a package
  // file.
  controller.BeginLoading();
  controller.SetActive(false);
  return controller;
}

}  // namespace

std::string DesignText(std::string_view utf8) { return Utf8ToCodePage(utf8, kGb); }

// Both members are created by the form itself in the initializer list, before the body sets the
// design properties.
TVLForm::TVLForm() : VlConverter(MakeConverter(*this)), LangController(MakeController(*this)) {
  SetName("VLForm");
  Width = 400;
  Height = 191;
  Caption = "VLForm";
  Color = kClBtnFace;
  // The font name is stored as GB bytes, like every design text.
  Font.Name = DesignText("宋体");
  Font.Height = -13;
  Font.Charset = kDefaultCharset;
  Font.Color = kClWindowText;
  KeyPreview = true;
  Position = TPosition::poScreenCenter;
  Scaled = false;
  ShowHint = true;
  PixelsPerInch = 96;
  OldCreateOrder = false;
}

const ClassInfo& TVLForm::StaticClass() {
  static const ClassInfo info{"TVLForm", &TForm::StaticClass(), {}};
  return info;
}

void TVLForm::FormCreate() {
  Converted = false;
  TranslateOnShow = true;
  // The code page is compared as text.
  const bool english = GetUICodePage() == "437";
  for (int i = 0; i < ComponentCount(); ++i) {
    TComponent& c = Components(i);
    if (HasProp(&c, "ImeName")) SetStrProp(&c, "ImeName", "");
    // Applied to every component that has a Font property, not only to the form.
    if (english && HasProp(&c, "Font")) {
      // GB2312, not the ANSI character set: the window's Chinese texts must still show.
      SetPropPath(&c, "Font.Charset", Variant(kGb2312Charset));
      SetPropPath(&c, "Font.Name", Variant("Tahoma"));
    }
    TreatGlyphs(c);
  }
}

void TVLForm::FormShow() {
  if (TranslateOnShow) LoadLanguage(*this, true);
}

void TVLForm::ApplyPackages(TComponent& target, bool whole_chain, bool with_base) {
  std::deque<std::string_view> names;
  if (whole_chain) {
    // For TMyForm deriving from TVLForm, the walk pushes TMyForm, puts TVLForm in front of it and
    // stops at TForm, giving [TVLForm, TMyForm]. The base package loads first and the derived one
    // after it. Without the base, the walk stops at TVLForm and gives [TMyForm].
    for (const ClassInfo* c = &target.Class(); c != nullptr; c = c->parent) {
      if (c->name == "TForm" || (!with_base && c->name == "TVLForm")) break;
      names.push_front(c->name);
    }
  } else {
    names.push_back(target.ClassName());
  }
  for (std::string_view name : names) {
    LangController.SetLangPackageName(name);
    // A name without a package file is skipped, and the controller keeps the state it had.
    if (!FileExists(LangController.PackageFile())) continue;
    LangController.SetActive(true);
    LangController.GetReader().LoadComponent(target);
  }
}

void TVLForm::LoadLanguage(TComponent& target, bool whole_chain) {
  ApplyPackages(target, whole_chain, true);
}

void TVLForm::LoadDerivedLanguage(TComponent& target, bool whole_chain) {
  ApplyPackages(target, whole_chain, false);
}

void TVLForm::ConvertForm() {
  // The flag is set even when no conversion ran, so later calls do nothing.
  if (!Converted) VlConverter.ConvertAll(*this);
  Converted = true;
}

void TVLForm::GetLangText(std::string_view section, std::string_view key, std::string& text,
                          bool convert_default, std::string_view default_text) {
  std::string fallback(default_text);
  if (convert_default) fallback = VlConverter.ConvertValue(Variant(fallback)).ToText();
  // The window's texts are GB, as designed, whatever the system: the converter adapts them
  // to the interface and the system later, the package's texts as the built-in ones.
  GetLangMsg(LangController.DesignType, section, key, text, fallback, kGb);
}

}  // namespace tessary
