#pragma once

// Forms and data modules of the control stand-ins (see controls.h), and the process-wide screen
// and application settings.

#include <cstdint>
#include <memory>
#include <utility>

#include "components/controls.h"

namespace tessary {

// Enumeration values, with the identifiers of their property types.
enum class TPosition {
  poDesigned,
  poDefault,
  poDefaultPosOnly,
  poDefaultSizeOnly,
  poScreenCenter,
  poDesktopCenter,
  poMainFormCenter,
  poOwnerFormCenter
};
enum class TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TBorderIcon : uint32_t { biSystemMenu = 1, biMinimize = 2, biMaximize = 4, biHelp = 8 };

// A form. Forms are made by CreateForm, which builds the form with its components (its
// "resource"), ends their loading and then runs the creation handler. Show() makes the form
// visible, runs the show handler when it was hidden and paints it.
class TCustomForm : public TWinControl {
 public:
  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const override { return StaticClass(); }

  // Ends the loading of the form and of every component it owns (their Loaded()), then runs
  // DoCreate(). CreateForm calls it once the whole class chain is constructed.
  void AfterConstruction();

  bool Showing() const { return Visible; }
  void SetVisible(bool visible);
  void Show() {
    SetVisible(true);
    Repaint();
  }
  // Paints the form now when it is visible.
  void Repaint() {
    if (Visible) Paint();
  }

  int32_t ClientWidth = 0, ClientHeight = 0;
  TFormBorderStyle BorderStyle = TFormBorderStyle::bsSizeable;
  uint32_t BorderIcons = biSystemMenu | biMinimize | biMaximize;
  TPosition Position = TPosition::poDesigned;
  bool KeyPreview = false, Scaled = true, OldCreateOrder = false;
  int32_t PixelsPerInch = 96;

 protected:
  TCustomForm() { Visible = false; }
  // The creation handler (OnCreate) and the show handler (OnShow); nothing by default.
  virtual void DoCreate() {}
  virtual void DoShow() {}
  // Draws the form; nothing by default.
  virtual void Paint() {}
};

class TForm : public TCustomForm {
 public:
  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const override { return StaticClass(); }
};

// Creates a form of class F: constructs it (which builds its components), then ends loading
// and runs its creation handler.
template <class F, class... Args>
std::unique_ptr<F> CreateForm(Args&&... args) {
  auto form = std::make_unique<F>(std::forward<Args>(args)...);
  form->AfterConstruction();
  return form;
}

// A container of non-visual components (queries, connections).
class TDataModule : public TComponent {
 public:
  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const override { return StaticClass(); }
};

// The screen's fonts for icon titles, hints and menus. Process-wide.
class TScreen : public TComponent {
 public:
  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const override { return StaticClass(); }
  TFont IconFont, HintFont, MenuFont;
};
TScreen& Screen();

// Application-wide settings. Process-wide.
class TApplication : public TComponent {
 public:
  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const override { return StaticClass(); }
  bool ShowHint = true;
};
TApplication& Application();

}  // namespace tessary
