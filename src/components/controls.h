#pragma once

// Stand-ins for the window controls that the module's windows, the language controller and the
// code-page converter touch. There is no window system: a control is a component with the
// published properties those parts read or write by name, and the few behaviours they rely on
// (a list control loses its selection when its list is replaced, a gauge keeps its progress
// within its range, a form runs its creation and show handlers). Class names are those the
// language packages and the converter's class tests know.
//
//   controls.h            TControl, TGraphicControl, TWinControl, TLabel, TBevel, TGauge,
//                         TCustomEdit, TEdit, TMemo, TMenu, TMainMenu, TPopupMenu, TDBNavigator
//   buttons.h             TSpeedButton, TButton, TBitBtn (glyphs are bitmap.h's TBitmap)
//   selection_controls.h  TCustomComboBox, TComboBox, TCustomListBox, TListBox, TTabSet
//   list_controls.h       TListView (TListColumns, TListItems), TTreeView (TTreeNodes),
//                         TStatusBar (TStatusPanels), TStringGrid
//   forms.h               TCustomForm, TForm, CreateForm, TDataModule; Screen() fonts and
//                         Application() ShowHint
//   component_sets.h      the module's own component set and the third-party ones:
//                         TGSpeedButton, TSelectPanel, TVlBtnDBEdit, TVlBtnDBCombo,
//                         TwwDBCustomComboBox, TwwDBComboBox, TStringAlignGrid

#include <cstdint>
#include <string>

#include "components/component.h"

namespace tessary {

// Enumeration values, with the identifiers of their property types.
enum class TBevelShape {
  bsBox,
  bsFrame,
  bsTopLine,
  bsBottomLine,
  bsLeftLine,
  bsRightLine,
  bsSpacer
};
enum class TBevelStyle { bsLowered, bsRaised };
enum class TGaugeKind { gkText, gkHorizontalBar, gkVerticalBar, gkPie, gkNeedle };

// A visual control: position, size, hint, caption and font. Every control publishes Left,
// Top, Width, Height, Visible, Enabled, Hint, ShowHint and Cursor; classes that show a caption
// or a font publish Caption and Font themselves.
class TControl : public TComponent {
 public:
  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const override { return StaticClass(); }

  int32_t Left = 0, Top = 0, Width = 0, Height = 0;
  bool Visible = true, Enabled = true, ShowHint = false;
  int32_t Cursor = 0;
  int32_t Color = kClBtnFace;
  std::string Caption, Hint;
  TFont Font;
};

class TGraphicControl : public TControl {
 public:
  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const override { return StaticClass(); }
};

// A control with a window of its own; such controls take input and so have an input method.
class TWinControl : public TControl {
 public:
  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const override { return StaticClass(); }

  std::string ImeName;
};

// Publishes Caption, Font, Color.
class TLabel : public TGraphicControl {
 public:
  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const override { return StaticClass(); }
};

// A framed area. Publishes Shape and Style (a TBevelStyle, not a list style); no font.
class TBevel : public TGraphicControl {
 public:
  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const override { return StaticClass(); }
  TBevelShape Shape = TBevelShape::bsBox;
  TBevelStyle Style = TBevelStyle::bsLowered;
};

// A progress bar. Progress stays within MinValue..MaxValue. Publishes Kind, ForeColor,
// BackColor, Font, MinValue, MaxValue, Progress, ShowText.
class TGauge : public TGraphicControl {
 public:
  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const override { return StaticClass(); }

  int32_t MinValue() const { return min_; }
  int32_t MaxValue() const { return max_; }
  int32_t Progress() const { return progress_; }
  // The range; a bound past the other moves the other along, as the progress follows both.
  void SetMinValue(int32_t value);
  void SetMaxValue(int32_t value);
  void SetProgress(int32_t value);
  void AddProgress(int32_t value) { SetProgress(progress_ + value); }
  // Done part, 0..100.
  int PercentDone() const;

  TGaugeKind Kind = TGaugeKind::gkHorizontalBar;
  int32_t ForeColor = kClBlack;
  int32_t BackColor = kClWindow;
  bool ShowText = true;

 private:
  int32_t min_ = 0, max_ = 100, progress_ = 0;
};

// An edit box: its Text is the user's input.
class TCustomEdit : public TWinControl {
 public:
  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const override { return StaticClass(); }
  std::string Text;
};

// Publishes Text, Font, Color, ImeName.
class TEdit : public TCustomEdit {
 public:
  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const override { return StaticClass(); }
};

// Publishes Lines, Font, Color, ImeName.
class TMemo : public TCustomEdit {
 public:
  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const override { return StaticClass(); }
  TStrings Lines;
};

// Menus publish OwnerDraw.
class TMenu : public TComponent {
 public:
  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const override { return StaticClass(); }
  bool OwnerDraw = false;
};
class TMainMenu : public TMenu {
 public:
  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const override { return StaticClass(); }
};
class TPopupMenu : public TMenu {
 public:
  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const override { return StaticClass(); }
};

// The button row that moves through a data set. Hints holds the hint of each of its ten
// buttons (first, prior, next, last, insert, delete, edit, post, cancel, refresh). Publishes
// Hints, Font.
class TDBNavigator : public TWinControl {
 public:
  TDBNavigator();
  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const override { return StaticClass(); }
  TStrings Hints;
};

}  // namespace tessary
