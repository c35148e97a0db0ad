#pragma once

// Stand-ins for the window controls that the module's windows, the language controller and the
// code-page converter touch. There is no window system: a control is a component with the
// published properties those parts read or write by name, and the few behaviours they rely on
// (a list control loses its selection when its list is replaced, a gauge keeps its progress
// within its range, a form runs its creation and show handlers).
//
//   forms           TCustomForm, TForm, TDataModule; Screen() fonts, Application() ShowHint
//   standard        TControl, TGraphicControl, TWinControl, TLabel, TBevel, TGauge,
//                   TCustomEdit, TEdit, TMemo, TCustomComboBox, TComboBox, TCustomListBox,
//                   TListBox, TTabSet, TStringGrid, TDBNavigator, TSpeedButton, TButton, TBitBtn
//   lists           TListView (TListColumns, TListItems), TTreeView (TTreeNodes),
//                   TStatusBar (TStatusPanels)
//   menus           TMenu, TMainMenu, TPopupMenu
//   component sets  TGSpeedButton, TSelectPanel, TVlBtnDBEdit, TVlBtnDBCombo,
//                   TwwDBCustomComboBox, TwwDBComboBox, TStringAlignGrid
//
// Class names are those the language packages and the converter's class tests know.

#include <array>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/bitmap.h"
#include "platform/component.h"

namespace tessary {

// Enumeration values, with the identifiers of their property types.
enum class TComboBoxStyle {
  csDropDown,
  csSimple,
  csDropDownList,
  csOwnerDrawFixed,
  csOwnerDrawVariable
};
enum class TListBoxStyle {
  lbStandard,
  lbOwnerDrawFixed,
  lbOwnerDrawVariable,
  lbVirtual,
  lbVirtualOwnerDraw
};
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
enum class TAlignment { taLeftJustify, taRightJustify, taCenter };

const PropType& ComboBoxStyleType();  // "TComboBoxStyle"
const PropType& ListBoxStyleType();   // "TListBoxStyle"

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

// A list of texts with a selected position (ItemIndex, -1 for none) that is lost when the
// list is replaced or its selected line is replaced, as a list control's selection is.
class TListSelection {
 public:
  explicit TListSelection(TStrings& list);
  TListSelection(const TListSelection&) = delete;
  TListSelection& operator=(const TListSelection&) = delete;

  int32_t ItemIndex() const { return index_; }
  // An index outside the list selects nothing (-1).
  void SetItemIndex(int32_t index);

 private:
  TStrings& list_;
  int32_t index_ = -1;
};

// A combo box: Items with a selection, a style and the edit text.
class TCustomComboBox : public TWinControl {
 public:
  TCustomComboBox() : selection_(Items) {}
  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const override { return StaticClass(); }

  int32_t ItemIndex() const { return selection_.ItemIndex(); }
  void SetItemIndex(int32_t index) { selection_.SetItemIndex(index); }

  TStrings Items;
  TComboBoxStyle Style = TComboBoxStyle::csDropDown;
  std::string Text;

 private:
  TListSelection selection_;
};

// Publishes Items, ItemIndex, Style, Text, Font, Color, ImeName.
class TComboBox : public TCustomComboBox {
 public:
  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const override { return StaticClass(); }
};

class TCustomListBox : public TWinControl {
 public:
  TCustomListBox() : selection_(Items) {}
  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const override { return StaticClass(); }

  int32_t ItemIndex() const { return selection_.ItemIndex(); }
  void SetItemIndex(int32_t index) { selection_.SetItemIndex(index); }

  TStrings Items;
  TListBoxStyle Style = TListBoxStyle::lbStandard;

 private:
  TListSelection selection_;
};

// Publishes Items, ItemIndex, Style, Font, Color, ImeName.
class TListBox : public TCustomListBox {
 public:
  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const override { return StaticClass(); }
};

// A row of tabs; TabIndex is the selected tab (-1 none). Publishes Tabs, TabIndex, Font.
class TTabSet : public TWinControl {
 public:
  TTabSet() : selection_(Tabs) {}
  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const override { return StaticClass(); }

  int32_t TabIndex() const { return selection_.ItemIndex(); }
  void SetTabIndex(int32_t index) { selection_.SetItemIndex(index); }

  TStrings Tabs;

 private:
  TListSelection selection_;
};

// A column of a list view. Publishes Caption, Width.
class TListColumn : public TCollectionItem {
 public:
  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const override { return StaticClass(); }
  std::string Caption;
  int32_t Width = 50;
};

class TListColumns : public TCollection {
 public:
  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const override { return StaticClass(); }
  TListColumn& Add() { return AddItem<TListColumn>(); }
  TListColumn& Items(int index) const {
    return static_cast<TListColumn&>(TCollection::Items(index));
  }
};

// A row of a list view: its caption (first column) and the texts of the other columns.
// Publishes Caption, ImageIndex, SubItems.
class TListItem : public TPersistent {
 public:
  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const override { return StaticClass(); }
  std::string Caption;
  int32_t ImageIndex = -1;
  TStrings SubItems;
};

class TListItems : public TPersistent {
 public:
  TListItems() = default;
  TListItems(const TListItems&) = delete;
  TListItems& operator=(const TListItems&) = delete;
  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const override { return StaticClass(); }

  int Count() const { return static_cast<int>(items_.size()); }
  // Raises Exception outside 0..Count()-1.
  TListItem& Item(int index) const;
  TListItem& Add();

 private:
  std::vector<std::unique_ptr<TListItem>> items_;
};

// Publishes Columns, Items, Font, Color.
class TCustomListView : public TWinControl {
 public:
  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const override { return StaticClass(); }
  TListColumns Columns;
  TListItems Items;
};

class TListView : public TCustomListView {
 public:
  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const override { return StaticClass(); }
};

// A node of a tree view. Publishes Text, ImageIndex.
class TTreeNode : public TPersistent {
 public:
  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const override { return StaticClass(); }
  TTreeNode* Parent() const { return parent_; }
  int Level() const { return parent_ == nullptr ? 0 : parent_->Level() + 1; }

  std::string Text;
  int32_t ImageIndex = -1;

 private:
  friend class TTreeNodes;
  TTreeNode* parent_ = nullptr;
};

// The nodes of a tree view in flat order: each node followed by its children, depth first.
class TTreeNodes : public TPersistent {
 public:
  TTreeNodes() = default;
  TTreeNodes(const TTreeNodes&) = delete;
  TTreeNodes& operator=(const TTreeNodes&) = delete;
  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const override { return StaticClass(); }

  int Count() const { return static_cast<int>(nodes_.size()); }
  // Node at a position of the flat order; raises Exception outside 0..Count()-1.
  TTreeNode& Item(int index) const;
  // Adds a node as the last child of parent, or as the last top-level node for nullptr.
  TTreeNode& AddChild(TTreeNode* parent, std::string_view text);

 private:
  std::vector<std::unique_ptr<TTreeNode>> nodes_;
};

class TCustomTreeView : public TWinControl {
 public:
  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const override { return StaticClass(); }
  TTreeNodes Items;
};

// Publishes Items, Font, Color.
class TTreeView : public TCustomTreeView {
 public:
  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const override { return StaticClass(); }
};

// A panel of a status bar. Publishes Text, Width, Alignment.
class TStatusPanel : public TCollectionItem {
 public:
  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const override { return StaticClass(); }
  std::string Text;
  int32_t Width = 50;
  TAlignment Alignment = TAlignment::taLeftJustify;
};

class TStatusPanels : public TCollection {
 public:
  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const override { return StaticClass(); }
  TStatusPanel& Add() { return AddItem<TStatusPanel>(); }
  TStatusPanel& Items(int index) const {
    return static_cast<TStatusPanel&>(TCollection::Items(index));
  }
};

// Publishes Panels, SimpleText, SimplePanel, Font.
class TStatusBar : public TWinControl {
 public:
  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const override { return StaticClass(); }
  TStatusPanels Panels;
  std::string SimpleText;
  bool SimplePanel = false;
};

// A grid of texts. Publishes ColCount, RowCount, FixedCols, FixedRows, Font, Color, ImeName.
class TStringGrid : public TWinControl {
 public:
  TStringGrid() { Resize(5, 5); }
  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const override { return StaticClass(); }

  int32_t ColCount() const { return cols_; }
  int32_t RowCount() const { return rows_; }
  // Cells that remain keep their texts. Counts below 1 count as 1.
  void SetColCount(int32_t count) { Resize(count, rows_); }
  void SetRowCount(int32_t count) { Resize(cols_, count); }
  // Raise Exception outside the grid.
  const std::string& Cells(int col, int row) const;
  void SetCells(int col, int row, std::string_view text);

  int32_t FixedCols = 1, FixedRows = 1;

 private:
  void Resize(int32_t cols, int32_t rows);
  size_t Offset(int col, int row) const;
  int32_t cols_ = 0, rows_ = 0;
  std::vector<std::string> cells_;  // column by column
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

// A button with a glyph: Glyph holds NumGlyphs images side by side (normal, disabled, ...).
// Publishes Caption, Font, Glyph, NumGlyphs.
class TSpeedButton : public TGraphicControl {
 public:
  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const override { return StaticClass(); }
  TBitmap Glyph;
  int32_t NumGlyphs = 1;
};

// The speed button of the module's component set.
class TGSpeedButton : public TSpeedButton {
 public:
  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const override { return StaticClass(); }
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

}  // namespace tessary
