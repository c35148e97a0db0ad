#pragma once

// The buttons of the control stand-ins (see controls.h).

#include <cstdint>

#include "components/bitmap.h"
#include "components/controls.h"

namespace tessary {

// A button with a glyph: Glyph holds NumGlyphs images side by side (normal, disabled, ...).
// Publishes Caption, Font, Glyph, NumGlyphs.
class TSpeedButton : public TGraphicControl {
 public:
  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const override { return StaticClass(); }
  TBitmap Glyph;
  int32_t NumGlyphs = 1;
};

// Publishes Caption, Font.
class TButton : public TWinControl {
 public:
  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const override { return StaticClass(); }
};

// Publishes Caption, Font, Glyph, NumGlyphs.
class TBitBtn : public TButton {
 public:
  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const override { return StaticClass(); }
  TBitmap Glyph;
  int32_t NumGlyphs = 1;
};

}  // namespace tessary
