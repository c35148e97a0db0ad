#pragma once

// The list controls of the control stand-ins (see controls.h): list view, tree view, status
// bar and string grid, with the collections and items they hold.

#include <memory>
#include <string>
#include <vector>

#include "components/controls.h"

namespace tessary {

// The alignment of a status panel's text; its property type is "TAlignment".
enum class TAlignment { taLeftJustify, taRightJustify, taCenter };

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

}  // namespace tessary
