/*
 * Builds the published-property tables of the platform's control classes and implements the few
 * controls whose setters keep rules. Each StaticClass builds its ClassInfo once, in a
 * function-local static, on first call. It links to its parent's table, so FindPropInfo,
 * GetPropValue and InheritsFrom walk from the class up to TComponent or TPersistent. The anonymous
 * namespace holds the identifier arrays and PropType values that those tables share, plus builders
 * for properties that many classes publish. Beyond the tables, the code ends loading for a form's
 * components, keeps a gauge's range ordered, and drops a list selection when its line changes. It
 * also inserts tree nodes into a flat ordered list and stores grid cells column by column.
 */
#include "platform/controls.h"

#include <algorithm>

#include "platform/component_sets.h"
#include "platform/exception.h"
#include "platform/forms.h"
#include "platform/list_controls.h"

namespace tessary {
namespace {

// Each identifier's value is the ordinal it names, so "csDropDownList" reads and writes as 2.
// ComboBoxStyleType exposes this array outside the file.
constexpr Ident kComboBoxStyleIdents[] = {{"csDropDown", 0},
                                          {"csSimple", 1},
                                          {"csDropDownList", 2},
                                          {"csOwnerDrawFixed", 3},
                                          {"csOwnerDrawVariable", 4}};
constexpr Ident kListBoxStyleIdents[] = {{"lbStandard", 0},
                                         {"lbOwnerDrawFixed", 1},
                                         {"lbOwnerDrawVariable", 2},
                                         {"lbVirtual", 3},
                                         {"lbVirtualOwnerDraw", 4}};
constexpr Ident kPositionIdents[] = {{"poDesigned", 0},       {"poDefault", 1},
                                     {"poDefaultPosOnly", 2}, {"poDefaultSizeOnly", 3},
                                     {"poScreenCenter", 4},   {"poDesktopCenter", 5},
                                     {"poMainFormCenter", 6}, {"poOwnerFormCenter", 7}};
// Identifiers are looked up only within their own type, so the shared "bs" prefix with the bevel
// types causes no clash.
constexpr Ident kBorderStyleIdents[] = {{"bsNone", 0},   {"bsSingle", 1},     {"bsSizeable", 2},
                                        {"bsDialog", 3}, {"bsToolWindow", 4}, {"bsSizeToolWin", 5}};
// These are bit positions of a set, not masks: "[biSystemMenu,biMaximize]" sets bits 0 and 2,
// giving the mask 5.
constexpr Ident kBorderIconIdents[] = {
    {"biSystemMenu", 0}, {"biMinimize", 1}, {"biMaximize", 2}, {"biHelp", 3}};
constexpr Ident kBevelShapeIdents[] = {{"bsBox", 0},        {"bsFrame", 1},    {"bsTopLine", 2},
                                       {"bsBottomLine", 3}, {"bsLeftLine", 4}, {"bsRightLine", 5},
                                       {"bsSpacer", 6}};
constexpr Ident kBevelStyleIdents[] = {{"bsLowered", 0}, {"bsRaised", 1}};
constexpr Ident kGaugeKindIdents[] = {
    {"gkText", 0}, {"gkHorizontalBar", 1}, {"gkVerticalBar", 2}, {"gkPie", 3}, {"gkNeedle", 4}};
constexpr Ident kAlignmentIdents[] = {{"taLeftJustify", 0}, {"taRightJustify", 1}, {"taCenter", 2}};

// The spans point into the constexpr arrays above, which have static storage, so every copy of
// these types held in a PropInfo stays valid.
constexpr PropType kPositionType{"TPosition", TypeKind::kEnumeration, kPositionIdents};
constexpr PropType kBorderStyleType{"TFormBorderStyle", TypeKind::kEnumeration, kBorderStyleIdents};
constexpr PropType kBorderIconsType{"TBorderIcons", TypeKind::kSet, kBorderIconIdents};
constexpr PropType kBevelShapeType{"TBevelShape", TypeKind::kEnumeration, kBevelShapeIdents};
constexpr PropType kBevelStyleType{"TBevelStyle", TypeKind::kEnumeration, kBevelStyleIdents};
constexpr PropType kGaugeKindType{"TGaugeKind", TypeKind::kEnumeration, kGaugeKindIdents};
constexpr PropType kAlignmentType{"TAlignment", TypeKind::kEnumeration, kAlignmentIdents};
// An integer type with no identifiers: values pass as plain numbers, and only the declared name
// "TNumGlyphs" sets it apart from Integer.
constexpr PropType kNumGlyphsType{"TNumGlyphs", TypeKind::kInteger};

// Properties that many classes publish.
PropInfo CaptionProp() { return TextProp("Caption", &TControl::Caption); }
// These builders bind to members of TControl, TWinControl or TCustomEdit, and their accessors cast
// the object to that class. A table may list them only for a class that derives from it.
PropInfo FontProp() { return ObjectProp("Font", "TFont", &TControl::Font); }
PropInfo ColorProp() { return OrdinalProp("Color", ColorType(), &TControl::Color); }
PropInfo ImeNameProp() { return TextProp("ImeName", &TWinControl::ImeName); }
PropInfo TextOfEditProp() { return TextProp("Text", &TCustomEdit::Text); }

// GetObjectProp on such a property returns the list itself, so text-driven code changes lines
// through TStrings methods and the list's OnChange fires.
template <class C>
PropInfo ListProp(std::string_view name, TStrings C::*field) {
  return ObjectProp(name, "TStrings", field);
}

// The hint of a control's embedded button, published as ButtonHint.
template <class C>
PropInfo ButtonHintProp() {
  // C is given explicitly because lambdas do not name the class. The getter copies the embedded
  // button's Hint, and TextProp wraps the result in a std::string.
  return TextProp<C>(
      "ButtonHint", [](const C& c) { return c.Button.Hint; },
      [](C& c, std::string_view v) { c.Button.Hint = std::string(v); });
}

template <class C>
PropInfo ItemIndexProp() {
  // Reads use ItemIndex through std::invoke, which serves a member function or a field alike.
  // Writes go through SetItemIndex rather than a field, so the class can reject an index outside
  // its list.
  return OrdinalProp<C>("ItemIndex", IntegerType(), &C::ItemIndex, &C::SetItemIndex);
}

// What a combo box publishes, with more properties of its own class.
std::vector<PropInfo> ComboBoxProps(std::initializer_list<PropInfo> more) {
  // Shared by TComboBox and TVlBtnDBCombo. Every accessor casts to TCustomComboBox, so only
  // classes deriving from it may use the result.
  std::vector<PropInfo> props = {ListProp("Items", &TCustomComboBox::Items),
                                 ItemIndexProp<TCustomComboBox>(),
                                 OrdinalProp("Style", ComboBoxStyleType(), &TCustomComboBox::Style),
                                 TextProp("Text", &TCustomComboBox::Text),
                                 FontProp(),
                                 ColorProp(),
                                 ImeNameProp()};
  // Elements of an initializer_list are const, so the extra properties are copied in, after the
  // seven common ones.
  props.insert(props.end(), more);
  return props;
}

}  // namespace

// The function-local static lives for the whole program, so a reference to it or a copy of its
// span never dangles.
const PropType& ComboBoxStyleType() {
  static constexpr PropType type{"TComboBoxStyle", TypeKind::kEnumeration, kComboBoxStyleIdents};
  return type;
}

const PropType& ListBoxStyleType() {
  static constexpr PropType type{"TListBoxStyle", TypeKind::kEnumeration, kListBoxStyleIdents};
  return type;
}

// The parent is TComponent, so Name and Tag are found by the ancestor walk rather than repeated
// here. Boolean properties are ordinals 0 and 1 through BooleanType's False and True.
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

// A class with an empty table still needs its own ClassInfo so ClassName and InheritsFrom see it
// in the chain.
const ClassInfo& TGraphicControl::StaticClass() {
  static const ClassInfo info{"TGraphicControl", &TControl::StaticClass(), {}};
  return info;
}

const ClassInfo& TWinControl::StaticClass() {
  static const ClassInfo info{"TWinControl", &TControl::StaticClass(), {}};
  return info;
}

// This table redeclares Visible. Lookup takes the most derived declaration first, so assigning a
// form's Visible by name goes through SetVisible and may raise DoShow. Other controls write the
// field of TControl directly.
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

// The generic lambda takes itself as a parameter to recurse, since a lambda cannot name itself. It
// visits owned components before their owner, so each Loaded runs after everything it owns has
// finished loading. Only components still Loading are ended, so a component never put into loading
// is left alone, and a second pass calls no Loaded twice.
void TCustomForm::AfterConstruction() {
  // Every component the form's resource made, at any depth, ends loading before the form's
  // creation handler sees them.
  const auto end_loading = [](auto& self, TComponent& c) -> void {
    // For a form owning a panel that owns an edit, Loaded runs for the edit, then the panel, then
    // the form.
    for (int i = 0; i < c.ComponentCount(); ++i) self(self, c.Components(i));
    if (c.Loading()) c.Loaded();
  };
  end_loading(end_loading, *this);
  // The creation handler runs only after every component has applied its recorded values.
  DoCreate();
}

// DoShow fires only on a change from hidden to shown: setting true twice fires it once, and hiding
// fires nothing.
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

// Created on first call and destroyed at program exit. Every caller shares this one instance, and
// Application() works the same way.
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

// MinValue, MaxValue and Progress go through setters, so a write by name keeps min <= progress <=
// max.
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

// Raising the minimum above the maximum drags the maximum along, then progress is clamped again.
// With min 0, max 100 and progress 50, SetMinValue(150) leaves 150, 150 and 150.
void TGauge::SetMinValue(int32_t value) {
  min_ = value;
  max_ = std::max(max_, value);
  SetProgress(progress_);
}

// With min 0 and progress 50, SetMaxValue(-5) pulls min down to -5 and clamps progress to -5.
void TGauge::SetMaxValue(int32_t value) {
  max_ = value;
  min_ = std::min(min_, value);
  SetProgress(progress_);
}

// std::clamp needs min_ <= max_, which the two setters above always restore before calling this.
void TGauge::SetProgress(int32_t value) { progress_ = std::clamp(value, min_, max_); }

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

const ClassInfo& TMemo::StaticClass() {
  static const ClassInfo info{
      "TMemo",
      &TCustomEdit::StaticClass(),
      {ListProp("Lines", &TMemo::Lines), FontProp(), ColorProp(), ImeNameProp()}};
  return info;
}

// Installs the list's OnChange and replaces any handler it had, so each list drives one selection.
// Copying a TStrings does not copy OnChange, while assigning one keeps it and fires it with -1.
TListSelection::TListSelection(TStrings& list) : list_(list) {
  list_.OnChange = [this](int changed) {
    // With index_ 2, Put(2, ...) or a Clear drops the selection, while Put(1, ...) keeps it. Add
    // never matches, since it reports a new last index beyond the selection.
    if (changed < 0 || changed == index_) index_ = -1;
  };
}

// Any index outside 0..Count()-1 becomes -1: with 3 lines, both SetItemIndex(3) and
// SetItemIndex(-7) give -1.
void TListSelection::SetItemIndex(int32_t index) {
  index_ = index >= 0 && index < list_.Count() ? index : -1;
}

const ClassInfo& TCustomComboBox::StaticClass() {
  static const ClassInfo info{"TCustomComboBox", &TWinControl::StaticClass(), {}};
  return info;
}

const ClassInfo& TComboBox::StaticClass() {
  static const ClassInfo info{"TComboBox", &TCustomComboBox::StaticClass(), ComboBoxProps({})};
  return info;
}

const ClassInfo& TCustomListBox::StaticClass() {
  static const ClassInfo info{"TCustomListBox", &TWinControl::StaticClass(), {}};
  return info;
}

// Publishes a combo box's set of properties except Text, with the list-box style type.
const ClassInfo& TListBox::StaticClass() {
  static const ClassInfo info{
      "TListBox",
      &TCustomListBox::StaticClass(),
      {ListProp("Items", &TCustomListBox::Items), ItemIndexProp<TCustomListBox>(),
       OrdinalProp("Style", ListBoxStyleType(), &TCustomListBox::Style), FontProp(), ColorProp(),
       ImeNameProp()}};
  return info;
}

// TabIndex is written through SetTabIndex rather than a field, so the class can check the new
// index.
const ClassInfo& TTabSet::StaticClass() {
  static const ClassInfo info{
      "TTabSet",
      &TWinControl::StaticClass(),
      {ListProp("Tabs", &TTabSet::Tabs),
       OrdinalProp<TTabSet>("TabIndex", IntegerType(), &TTabSet::TabIndex, &TTabSet::SetTabIndex),
       FontProp()}};
  return info;
}

const ClassInfo& TListColumn::StaticClass() {
  static const ClassInfo info{"TListColumn",
                              &TCollectionItem::StaticClass(),
                              {TextProp("Caption", &TListColumn::Caption),
                               OrdinalProp("Width", IntegerType(), &TListColumn::Width)}};
  return info;
}

const ClassInfo& TListColumns::StaticClass() {
  static const ClassInfo info{"TListColumns", &TCollection::StaticClass(), {}};
  return info;
}

// List items descend directly from TPersistent, not from TCollectionItem, so they are reached
// through TListItems rather than a TCollection.
const ClassInfo& TListItem::StaticClass() {
  static const ClassInfo info{"TListItem",
                              &TPersistent::StaticClass(),
                              {TextProp("Caption", &TListItem::Caption),
                               OrdinalProp("ImageIndex", IntegerType(), &TListItem::ImageIndex),
                               ListProp("SubItems", &TListItem::SubItems)}};
  return info;
}

const ClassInfo& TListItems::StaticClass() {
  static const ClassInfo info{"TListItems", &TPersistent::StaticClass(), {}};
  return info;
}

// CheckListIndex raises before the vector is indexed, so an out-of-range index never reaches
// items_.
TListItem& TListItems::Item(int index) const {
  CheckListIndex(index, Count());
  return *items_[static_cast<size_t>(index)];
}

// Items are held by unique_ptr, so the returned reference stays valid when the vector grows.
TListItem& TListItems::Add() {
  items_.push_back(std::make_unique<TListItem>());
  return *items_.back();
}

const ClassInfo& TCustomListView::StaticClass() {
  static const ClassInfo info{"TCustomListView", &TWinControl::StaticClass(), {}};
  return info;
}

const ClassInfo& TListView::StaticClass() {
  static const ClassInfo info{
      "TListView",
      &TCustomListView::StaticClass(),
      {ObjectProp("Columns", "TListColumns", &TCustomListView::Columns),
       ObjectProp("Items", "TListItems", &TCustomListView::Items), FontProp(), ColorProp()}};
  return info;
}

const ClassInfo& TTreeNode::StaticClass() {
  static const ClassInfo info{"TTreeNode",
                              &TPersistent::StaticClass(),
                              {TextProp("Text", &TTreeNode::Text),
                               OrdinalProp("ImageIndex", IntegerType(), &TTreeNode::ImageIndex)}};
  return info;
}

const ClassInfo& TTreeNodes::StaticClass() {
  static const ClassInfo info{"TTreeNodes", &TPersistent::StaticClass(), {}};
  return info;
}

TTreeNode& TTreeNodes::Item(int index) const {
  CheckListIndex(index, Count());
  return *nodes_[static_cast<size_t>(index)];
}

// nodes_ is one flat list in tree order: a node's subtree is the run of nodes after it with a
// greater Level. A parent from another tree raises before anything is inserted, and the new node
// is then freed with its unique_ptr.
TTreeNode& TTreeNodes::AddChild(TTreeNode* parent, std::string_view text) {
  auto node = std::make_unique<TTreeNode>();
  node->Text = std::string(text);
  node->parent_ = parent;
  // The new node goes after the last node of parent's subtree (of the whole tree for none).
  auto at = nodes_.end();
  if (parent != nullptr) {
    at = std::find_if(nodes_.begin(), nodes_.end(),
                      [&](const auto& n) { return n.get() == parent; });
    if (at == nodes_.end()) throw Exception("the parent node is not a node of this tree");
    const int level = parent->Level();
    // Given A(level 0), B(1), C(2), D(0), AddChild(A, "E") finds A, skips B and C, and stops at D,
    // giving A, B, C, E, D. With no parent, at stays at the end, so the node becomes the last
    // root.
    for (++at; at != nodes_.end() && (*at)->Level() > level; ++at) {
    }
  }
  // insert returns an iterator to the new unique_ptr, which is dereferenced twice to reach the
  // node.
  return **nodes_.insert(at, std::move(node));
}

const ClassInfo& TCustomTreeView::StaticClass() {
  static const ClassInfo info{"TCustomTreeView", &TWinControl::StaticClass(), {}};
  return info;
}

const ClassInfo& TTreeView::StaticClass() {
  static const ClassInfo info{
      "TTreeView",
      &TCustomTreeView::StaticClass(),
      {ObjectProp("Items", "TTreeNodes", &TCustomTreeView::Items), FontProp(), ColorProp()}};
  return info;
}

const ClassInfo& TStatusPanel::StaticClass() {
  static const ClassInfo info{"TStatusPanel",
                              &TCollectionItem::StaticClass(),
                              {TextProp("Text", &TStatusPanel::Text),
                               OrdinalProp("Width", IntegerType(), &TStatusPanel::Width),
                               OrdinalProp("Alignment", kAlignmentType, &TStatusPanel::Alignment)}};
  return info;
}

const ClassInfo& TStatusPanels::StaticClass() {
  static const ClassInfo info{"TStatusPanels", &TCollection::StaticClass(), {}};
  return info;
}

const ClassInfo& TStatusBar::StaticClass() {
  static const ClassInfo info{
      "TStatusBar",
      &TWinControl::StaticClass(),
      {ObjectProp("Panels", "TStatusPanels", &TStatusBar::Panels),
       TextProp("SimpleText", &TStatusBar::SimpleText),
       OrdinalProp("SimplePanel", BooleanType(), &TStatusBar::SimplePanel), FontProp()}};
  return info;
}

// ColCount and RowCount are written through their setters rather than the fields, while FixedCols
// and FixedRows are plain fields.
const ClassInfo& TStringGrid::StaticClass() {
  static const ClassInfo info{
      "TStringGrid",
      &TWinControl::StaticClass(),
      {OrdinalProp<TStringGrid>("ColCount", IntegerType(), &TStringGrid::ColCount,
                                &TStringGrid::SetColCount),
       OrdinalProp<TStringGrid>("RowCount", IntegerType(), &TStringGrid::RowCount,
                                &TStringGrid::SetRowCount),
       OrdinalProp("FixedCols", IntegerType(), &TStringGrid::FixedCols),
       OrdinalProp("FixedRows", IntegerType(), &TStringGrid::FixedRows), FontProp(), ColorProp(),
       ImeNameProp()}};
  return info;
}

// Cells are stored column by column: with 5 rows, cell (2, 3) is at 2 * 5 + 3 = 13. A coordinate
// outside the current size raises with both values.
size_t TStringGrid::Offset(int col, int row) const {
  if (col < 0 || row < 0 || col >= cols_ || row >= rows_) {
    throw Exception("Grid index out of range (" + std::to_string(col) + ", " + std::to_string(row) +
                    ")");
  }
  return static_cast<size_t>(col) * static_cast<size_t>(rows_) + static_cast<size_t>(row);
}

const std::string& TStringGrid::Cells(int col, int row) const { return cells_[Offset(col, row)]; }

void TStringGrid::SetCells(int col, int row, std::string_view text) {
  cells_[Offset(col, row)] = std::string(text);
}

// Keeps at least 1 column and 1 row, and copies the overlap of the old and new sizes into a vector
// laid out for the new row count. Going from 3x4 to 2x6 keeps columns 0-1 and rows 0-3, leaves
// rows 4-5 empty, and drops column 2.
void TStringGrid::Resize(int32_t cols, int32_t rows) {
  cols = std::max(cols, 1);
  rows = std::max(rows, 1);
  std::vector<std::string> cells(static_cast<size_t>(cols) * static_cast<size_t>(rows));
  for (int c = 0; c < std::min(cols, cols_); ++c) {
    for (int r = 0; r < std::min(rows, rows_); ++r) {
      cells[static_cast<size_t>(c) * static_cast<size_t>(rows) + static_cast<size_t>(r)] =
          std::move(cells_[Offset(c, r)]);
    }
  }
  // The size is updated only after the copy, because Offset in the loop must check and index
  // against the old dimensions.
  cols_ = cols;
  rows_ = rows;
  cells_ = std::move(cells);
}

const ClassInfo& TStringAlignGrid::StaticClass() {
  static const ClassInfo info{"TStringAlignGrid", &TStringGrid::StaticClass(), {}};
  return info;
}

// These maps belong to the align grid and are separate from the grid's text cells. Lookup never
// inserts, so a cell, column or row with no extras yields nullptr.
TAlignGridExtras* TStringAlignGrid::Cell(int col, int row) {
  const auto it = cells_.find({col, row});
  return it == cells_.end() ? nullptr : &it->second;
}

TAlignGridExtras* TStringAlignGrid::Column(int col) {
  const auto it = columns_.find(col);
  return it == columns_.end() ? nullptr : &it->second;
}

TAlignGridExtras* TStringAlignGrid::Row(int row) {
  const auto it = rows_.find(row);
  return it == rows_.end() ? nullptr : &it->second;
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

// The ten default hint lines are published as Hints, so they can be replaced by name like any
// other list.
TDBNavigator::TDBNavigator()
    : Hints{"First record",  "Prior record", "Next record", "Last record", "Insert record",
            "Delete record", "Edit record",  "Post edit",   "Cancel edit", "Refresh data"} {}

const ClassInfo& TDBNavigator::StaticClass() {
  static const ClassInfo info{"TDBNavigator",
                              &TWinControl::StaticClass(),
                              {ListProp("Hints", &TDBNavigator::Hints), FontProp()}};
  return info;
}

const ClassInfo& TSpeedButton::StaticClass() {
  static const ClassInfo info{
      "TSpeedButton",
      &TGraphicControl::StaticClass(),
      {CaptionProp(), FontProp(), ObjectProp("Glyph", "TBitmap", &TSpeedButton::Glyph),
       OrdinalProp("NumGlyphs", kNumGlyphsType, &TSpeedButton::NumGlyphs)}};
  return info;
}

const ClassInfo& TGSpeedButton::StaticClass() {
  static const ClassInfo info{"TGSpeedButton", &TSpeedButton::StaticClass(), {}};
  return info;
}

const ClassInfo& TButton::StaticClass() {
  static const ClassInfo info{"TButton", &TWinControl::StaticClass(), {CaptionProp(), FontProp()}};
  return info;
}

// Caption and Font come from TButton through the ancestor walk, so only the glyph properties are
// declared here.
const ClassInfo& TBitBtn::StaticClass() {
  static const ClassInfo info{"TBitBtn",
                              &TButton::StaticClass(),
                              {ObjectProp("Glyph", "TBitmap", &TBitBtn::Glyph),
                               OrdinalProp("NumGlyphs", kNumGlyphsType, &TBitBtn::NumGlyphs)}};
  return info;
}

const ClassInfo& TSelectPanel::StaticClass() {
  static const ClassInfo info{
      "TSelectPanel",
      &TWinControl::StaticClass(),
      {CaptionProp(), FontProp(), ListProp("ChildHints", &TSelectPanel::ChildHints),
       ListProp("BeginWords", &TSelectPanel::BeginWords),
       ListProp("FinalWords", &TSelectPanel::FinalWords),
       TextProp("HintWord", &TSelectPanel::HintWord)}};
  return info;
}

const ClassInfo& TVlBtnDBEdit::StaticClass() {
  static const ClassInfo info{
      "TVlBtnDBEdit",
      &TCustomEdit::StaticClass(),
      {TextOfEditProp(), FontProp(), ColorProp(), ImeNameProp(), ButtonHintProp<TVlBtnDBEdit>()}};
  return info;
}

const ClassInfo& TVlBtnDBCombo::StaticClass() {
  // A combo box of its own kind: what a TComboBox publishes, and its button's hint.
  static const ClassInfo info{"TVlBtnDBCombo", &TCustomComboBox::StaticClass(),
                              ComboBoxProps({ButtonHintProp<TVlBtnDBCombo>()})};
  return info;
}

// This combo box descends from TCustomEdit, not TCustomComboBox. Its Text is TCustomEdit's field,
// and InheritsFrom("TCustomComboBox") is false for it.
const ClassInfo& TwwDBCustomComboBox::StaticClass() {
  static const ClassInfo info{
      "TwwDBCustomComboBox",
      &TCustomEdit::StaticClass(),
      {ListProp("Items", &TwwDBCustomComboBox::Items), ItemIndexProp<TwwDBCustomComboBox>(),
       TextOfEditProp(), FontProp(), ColorProp(), ImeNameProp()}};
  return info;
}

const ClassInfo& TwwDBComboBox::StaticClass() {
  static const ClassInfo info{"TwwDBComboBox", &TwwDBCustomComboBox::StaticClass(), {}};
  return info;
}

}  // namespace tessary
