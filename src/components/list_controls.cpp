/*
 * Declares the published properties of list views, tree views, status bars and string grids, and
 * implements their storage. List items and tree nodes are held through unique_ptr, so references
 * returned by Add, AddChild and Item stay valid while the lists grow. Tree nodes are kept in one
 * flat vector with each node followed by its subtree. Grid texts are kept column by column in one
 * vector, and resizing rebuilds it.
 */
#include "components/list_controls.h"

#include <algorithm>

#include "components/detail/published_props.h"
#include "platform/exception.h"

namespace tessary {

using detail::ColorProp;
using detail::FontProp;
using detail::ImeNameProp;
using detail::ListProp;

namespace {

constexpr Ident kAlignmentIdents[] = {{"taLeftJustify", 0}, {"taRightJustify", 1}, {"taCenter", 2}};

constexpr PropType kAlignmentType{"TAlignment", TypeKind::kEnumeration, kAlignmentIdents};

}  // namespace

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

TListItem& TListItems::Item(int index) const {
  // CheckListIndex raises for any index outside 0..Count()-1 before the vector is read.
  CheckListIndex(index, Count());
  return *items_[static_cast<size_t>(index)];
}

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

TTreeNode& TTreeNodes::AddChild(TTreeNode* parent, std::string_view text) {
  auto node = std::make_unique<TTreeNode>();
  node->Text = std::string(text);
  node->parent_ = parent;
  // The new node goes after the last node of parent's subtree (of the whole tree for none).
  auto at = nodes_.end();
  if (parent != nullptr) {
    at = std::find_if(nodes_.begin(), nodes_.end(),
                      [&](const auto& n) { return n.get() == parent; });
    // A parent from another tree raises before anything is inserted.
    if (at == nodes_.end()) throw Exception("the parent node is not a node of this tree");
    const int level = parent->Level();
    // The scan skips every node deeper than parent, which is its subtree, and stops at the first
    // node at parent's level or above. For a, a1, a1x, b and parent a, it passes a1 (level 1) and
    // a1x (level 2) and stops at b (level 0), so the new child goes before b. Level() walks the
    // parent chain, so each step costs the node's depth.
    for (++at; at != nodes_.end() && (*at)->Level() > level; ++at) {
    }
  }
  // insert returns an iterator to the new unique_ptr; dereferencing both gives the node.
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

// Column-major position: col × rows + row. In a 3-column, 2-row grid, (2,1) maps to 2×2+1 = 5, the
// last of 6 cells. Any cell outside the grid raises before the vector is read.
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

void TStringGrid::Resize(int32_t cols, int32_t rows) {
  // Counts of 0 or below become 1, so the grid always has at least one cell.
  cols = std::max(cols, 1);
  rows = std::max(rows, 1);
  std::vector<std::string> cells(static_cast<size_t>(cols) * static_cast<size_t>(rows));
  // Only the overlap of the old and new sizes is moved. Old positions come from Offset, which
  // still uses the old rows_, and new positions use the new row count, so cols_ and rows_ must
  // change only after the copy. Going from 2×2 to 2×3, cell (1,1) moves from 1×2+1 = 3 to 1×3+1 =
  // 4.
  for (int c = 0; c < std::min(cols, cols_); ++c) {
    for (int r = 0; r < std::min(rows, rows_); ++r) {
      cells[static_cast<size_t>(c) * static_cast<size_t>(rows) + static_cast<size_t>(r)] =
          std::move(cells_[Offset(c, r)]);
    }
  }
  cols_ = cols;
  rows_ = rows;
  cells_ = std::move(cells);
}

}  // namespace tessary
