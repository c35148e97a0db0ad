#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "components/forms.h"
#include "forms/code_converter.h"
#include "language/language_controller.h"

namespace tessary {

// A text of a window's design from the UTF-8 of our sources. Windows are designed in GB (code
// page 936), whatever the system's code page; the converter adapts them.
std::string DesignText(std::string_view utf8);

// The base form of every window of the module. It owns a code-page converter (VlConverter)
// and a language controller (LangController). When created it clears input-method names, gives
// every font "Tahoma" with the GB2312 character set under code page 437, and adds a disabled
// image to one-image button glyphs; when first shown it applies the language packages named
// after its class chain ("TVLForm", then the derived classes).
// Create with CreateForm<T>(); construction raises what loading the conversion library raises.
class TVLForm : public TForm {
 public:
  TVLForm();

  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const override { return StaticClass(); }

  // The creation handler and the show handler.
  void FormCreate();
  void FormShow();

  // Applies the packages of target's class chain (up to TForm, nearest to it first) or of its
  // own class only; a missing package file is skipped. Raises LanguageControllerError for a
  // package that exists but does not load.
  virtual void LoadLanguage(TComponent& target, bool whole_chain);
  // As LoadLanguage, without the base form's own package.
  virtual void LoadDerivedLanguage(TComponent& target, bool whole_chain);

  // Passes the form through the converter once.
  void ConvertForm();
  std::string GetUICodePage() const { return VlConverter.UICodePage; }
  uint8_t GetUIConvertMode() const { return VlConverter.UIConvertMode; }
  // text := the "Msg" of key in the client package of section, else default_text (converted
  // for the interface first when convert_default). Never raises.
  void GetLangText(std::string_view section, std::string_view key, std::string& text,
                   bool convert_default, std::string_view default_text);

  TCodeConverter& VlConverter;
  TVlLangController& LangController;
  bool Converted = false;
  bool TranslateOnShow = true;

 protected:
  void DoCreate() override { FormCreate(); }
  void DoShow() override { FormShow(); }

 private:
  void ApplyPackages(TComponent& target, bool whole_chain, bool with_base);
};

}  // namespace tessary
