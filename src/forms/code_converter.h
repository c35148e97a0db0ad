#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "components/component.h"
#include "components/component_sets.h"
#include "forms/translator.h"
#include "language/lang_package.h"
#include "platform/variant.h"

namespace tessary {

// The code-page converter of a window: adapts a form designed with GB texts to the interface
// code page of the installation. It converts texts between GB and Big5 through the conversion
// library, sets fonts to the matching Chinese character set and makes list controls and menus
// owner-drawn.
//
// Conversion modes: 0 none; 1 Big5 texts in a GB interface (Big5 to GB); 2 GB texts in a Big5
// interface (GB to Big5); 4 a GB interface on a Big5 system (texts stay, fonts and the window
// caption follow).
class TCodeConverter : public TComponent {
 public:
  // Reads the settings of the client configuration and, when the interface conversion mode is
  // not 0, loads the conversion library (raises what TTranslator raises).
  TCodeConverter();

  static const ClassInfo& StaticClass();  // publishes DesignType
  const ClassInfo& Class() const override { return StaticClass(); }

  // Copies the system code page, the interface code page and the interface conversion mode
  // from the configuration of DesignType.
  void LoadSettings();

  // Converts root (a form) and every component it owns directly; nothing without Translator.
  void ConvertAll(TComponent& root);
  // On a Big5 system (SysCodePage "950") with a Translator: the control's caption in Big5,
  // whatever the mode; otherwise nothing.
  void ConvertSysCaption(TControl& control) const;
  // ConvertVariant with UIConvertMode.
  Variant ConvertValue(const Variant& value) const;
  // A text, number, empty, null or array of such values converted by mode: texts (and numbers,
  // given as their text) from Big5 to GB for mode 1 and from GB to Big5 for mode 2; every
  // element of a one-dimensional array (nested arrays too) and of a two-dimensional one; arrays
  // of more dimensions, empty and null are returned as they are, and so is everything when
  // mode is 0 or there is no Translator. Empty and null elements stay as they are.
  Variant ConvertVariant(int mode, const Variant& value) const;
  // "SimSun" with charset 136 (Big5) for mode 2, with charset 134 (GB2312) for any other mode.
  static void SetFont(int mode, TFont& font);

  TDesignType DesignType = TDesignType::dtClient;
  std::string SysCodePage = "936";
  std::string UICodePage = "936";
  uint8_t UIConvertMode = 0;
  // Present from construction when UIConvertMode is not 0.
  std::unique_ptr<TTranslator> Translator;

 private:
  // The mode's text conversion; an empty text stays empty.
  std::string ConvertText(int mode, std::string_view text) const;
  void ConvertStrings(int mode, TStrings& list) const;
  // A non-empty text property of that name replaced by its conversion.
  void ConvertTextProperty(TPersistent& obj, std::string_view name, int mode) const;
  // The per-property conversions, then the conversion of the component's class.
  void ConvertProperties(TComponent& component, int mode) const;
  void ConvertByClass(TComponent& component, int mode) const;
  void ConvertListView(TCustomListView& view, int mode) const;
  void ConvertAlignGrid(TStringAlignGrid& grid, int mode) const;
};

}  // namespace tessary
