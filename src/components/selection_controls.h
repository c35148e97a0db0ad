#pragma once

// The selection controls of the control stand-ins (see controls.h): combo box, list box and tab
// row, which keep a selected position in a list of texts.

#include <cstdint>
#include <string>

#include "components/controls.h"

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

const PropType& ComboBoxStyleType();  // "TComboBoxStyle"
const PropType& ListBoxStyleType();   // "TListBoxStyle"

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

}  // namespace tessary
