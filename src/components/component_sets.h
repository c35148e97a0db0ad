#pragma once

// Controls of the module's own component set and of third-party sets (see controls.h): the
// speed button, the range-selection panel and the data-aware edit with a button of the module's
// set, the lookup combo box with a button, the data-aware combo box, and the aligned grid.

#include <array>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "components/buttons.h"
#include "components/controls.h"
#include "components/list_controls.h"
#include "components/selection_controls.h"

namespace tessary {

// The speed button of the module's component set.
class TGSpeedButton : public TSpeedButton {
 public:
  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const override { return StaticClass(); }
};

// The range and multiple-value selection panel of the module's component set: hint texts of
// its parts, the words put before and after a range, a list view of chosen values and three
// buttons. Publishes Caption, Font, ChildHints, BeginWords, FinalWords, HintWord.
class TSelectPanel : public TWinControl {
 public:
  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const override { return StaticClass(); }
  TStrings ChildHints, BeginWords, FinalWords;
  std::string HintWord;
  TListView ListView;
  std::array<TSpeedButton, 3> Buttons;
};

// The data-aware edit with a lookup button of the module's component set. Publishes Text,
// Font, Color, ImeName, ButtonHint (the hint of its button).
class TVlBtnDBEdit : public TCustomEdit {
 public:
  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const override { return StaticClass(); }
  TSpeedButton Button;
};

// The lookup combo box with a button of the platform's lookup-combo package. Publishes what
// TComboBox publishes and ButtonHint.
class TVlBtnDBCombo : public TCustomComboBox {
 public:
  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const override { return StaticClass(); }
  TSpeedButton Button;
};

// The data-aware combo box of a third-party component set; it is an edit, not a TComboBox.
// Publishes Items, ItemIndex, Text, Font, Color, ImeName.
class TwwDBCustomComboBox : public TCustomEdit {
 public:
  TwwDBCustomComboBox() : selection_(Items) {}
  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const override { return StaticClass(); }

  int32_t ItemIndex() const { return selection_.ItemIndex(); }
  void SetItemIndex(int32_t index) { selection_.SetItemIndex(index); }

  TStrings Items;

 private:
  TListSelection selection_;
};

class TwwDBComboBox : public TwwDBCustomComboBox {
 public:
  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const override { return StaticClass(); }
};

// What an aligned grid may keep for a cell, a column or a row besides its text.
struct TAlignGridExtras {
  std::string Hint;                    // cells only
  std::unique_ptr<TFont> Font;         // none: the grid's font
  std::unique_ptr<TFont> FixedFont;    // columns and rows: the font of their fixed cells
  std::unique_ptr<TStrings> PickList;  // none: no pick list
};

// The aligned string grid of a grid component pack: cells, columns and rows may carry their
// own hint, font and pick list.
class TStringAlignGrid : public TStringGrid {
 public:
  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const override { return StaticClass(); }

  // What a cell, column or row keeps; nullptr when it keeps nothing. The Provide forms create
  // an empty record when there is none.
  TAlignGridExtras* Cell(int col, int row);
  TAlignGridExtras* Column(int col);
  TAlignGridExtras* Row(int row);
  TAlignGridExtras& ProvideCell(int col, int row) { return cells_[{col, row}]; }
  TAlignGridExtras& ProvideColumn(int col) { return columns_[col]; }
  TAlignGridExtras& ProvideRow(int row) { return rows_[row]; }

 private:
  std::map<std::pair<int, int>, TAlignGridExtras> cells_;
  std::map<int, TAlignGridExtras> columns_, rows_;
};

}  // namespace tessary
