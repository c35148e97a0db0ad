/*
 * Converts the texts, fonts and drawing styles of a form and of the components it owns to the
 * interface code page of the installation. The constructor reads the settings once and creates the
 * translator only for a non-zero mode. ConvertAll first treats the root, the screen fonts and the
 * hint window. It then passes each directly owned component to ConvertProperties, which works
 * through published properties found by name and declared type, and afterwards to ConvertByClass,
 * which handles particular control classes. The text work itself happens in ConvertVariant,
 * ConvertText and ConvertStrings, and every text step does nothing without a Translator.
 */
#include "forms/code_converter.h"

#include "components/forms.h"
#include "config/tessary_ini.h"
#include "platform/ascii.h"

namespace tessary {
namespace {

// The property name of obj when its declared type is type_name (letters without case).
const PropInfo* Published(const TPersistent& obj, std::string_view name,
                          std::string_view type_name) {
  // The type name check keeps out a property of the same name but another type; for example, a
  // bevel's Style never reaches the combo box or list box Style branches.
  const PropInfo* p = FindPropInfo(obj, name);
  return p != nullptr && SameAscii(p->type.name, type_name) ? p : nullptr;
}

// The object an object-typed property of that declared type holds, as a T; nullptr otherwise.
template <class T>
T* PublishedObject(TPersistent& obj, std::string_view name, std::string_view type_name) {
  const PropInfo* p = Published(obj, name, type_name);
  // Both the class kind and the dynamic_cast must succeed. A property with the right type name
  // that holds an object of another class gives nullptr.
  return p == nullptr || p->type.kind != TypeKind::kClass ? nullptr
                                                          : dynamic_cast<T*>(p->get_object(obj));
}

}  // namespace

TCodeConverter::TCodeConverter() {
  // DesignType still has its default here, so the client configuration is read. A DesignType set
  // later only takes effect through another LoadSettings call, and that call neither creates nor
  // drops the Translator.
  LoadSettings();
  if (UIConvertMode != 0) Translator = std::make_unique<TTranslator>();
}

const ClassInfo& TCodeConverter::StaticClass() {
  static const ClassInfo info{
      "TCodeConverter",
      &TComponent::StaticClass(),
      {OrdinalProp("DesignType", DesignTypeType(), &TCodeConverter::DesignType)}};
  return info;
}

void TCodeConverter::LoadSettings() {
  const auto copy = [this](const auto& ini) {
    SysCodePage = ini.SysCodePage;
    UICodePage = ini.UICodePage;
    UIConvertMode = ini.UIConvertMode;
  };
  // Only dtServer selects the server configuration; every other design type reads the client one.
  if (DesignType == TDesignType::dtServer) {
    copy(TTessaryIniS());
  } else {
    copy(TTessaryIniC());
  }
}

std::string TCodeConverter::ConvertText(int mode, std::string_view text) const {
  std::string out(text);
  // The unchanged copy is returned for an empty text, when there is no Translator, and for any
  // mode other than 1 and 2.
  if (text.empty() || !Translator) return out;
  if (mode == 1) Translator->ConvertToGB(text, out);
  if (mode == 2) Translator->ConvertToBig5(text, out);
  return out;
}

Variant TCodeConverter::ConvertValue(const Variant& value) const {
  return ConvertVariant(UIConvertMode, value);
}

Variant TCodeConverter::ConvertVariant(int mode, const Variant& value) const {
  Variant out = value;
  // Empty and null values come back unchanged even in a mode that converts.
  if (mode == 0 || !Translator || value.IsEmptyOrNull()) return out;
  if (!out.IsArray()) {
    // Non-array values in modes other than 1 and 2 come back unchanged and keep their type, so in
    // mode 4 the number 5 stays a number.
    if (mode != 1 && mode != 2) return out;
    const auto text = value.TryToText();
    // A value with no text form is returned as it is. A number that has one comes back as
    // converted text, so 5 in mode 2 becomes the text "5".
    return text ? Variant(ConvertText(mode, *text)) : out;
  }
  VarArray& array = out.Array();
  // In one dimension, elements are replaced in place. A non-empty scalar that has a text form is
  // stored back as text even in mode 4, where ConvertText changes nothing, so 7 becomes "7".
  if (array.DimCount() == 1) {
    for (Variant& element : array.Items()) {
      if (element.IsArray()) {
        element = ConvertVariant(mode, element);
      } else if (!element.IsEmptyOrNull()) {
        if (auto text = element.TryToText()) element = ConvertText(mode, *text);
      }
    }
  } else if (array.DimCount() == 2) {
    // In two dimensions each element goes through the full call, so scalars keep their type in
    // mode 4. Arrays of three or more dimensions fall through unchanged.
    for (Variant& element : array.Items()) element = ConvertVariant(mode, element);
  }
  return out;
}

void TCodeConverter::SetFont(int mode, TFont& font) {
  font.Name = "SimSun";
  font.Charset = mode == 2 ? kChineseBig5Charset : kGb2312Charset;
}

void TCodeConverter::ConvertSysCaption(TControl& control) const {
  // This always uses mode 2, whatever UIConvertMode is; it depends only on the system code page
  // and on having a Translator.
  if (SysCodePage == "950" && Translator) control.Caption = ConvertText(2, control.Caption);
}

void TCodeConverter::ConvertTextProperty(TPersistent& obj, std::string_view name, int mode) const {
  const PropInfo* p = FindPropInfo(obj, name);
  if (p == nullptr || p->type.kind != TypeKind::kString || !p->set_text) return;
  // Properties that are not settable strings, and empty texts, are left alone. The value goes
  // through ConvertVariant, so modes other than 1 and 2 write back the same text.
  if (const std::string text = p->get_text(obj); !text.empty()) {
    p->set_text(obj, ConvertVariant(mode, Variant(text)).ToText());
  }
}

void TCodeConverter::ConvertStrings(int mode, TStrings& list) const {
  // The whole list is converted as one text and set back, which replaces every line.
  list.SetText(ConvertText(mode, list.Text()));
}

void TCodeConverter::ConvertAll(TComponent& root) {
  if (!Translator) return;
  // Of the root's texts only Hint and ButtonHint are converted, not Caption. The caption changes
  // only through ConvertSysCaption.
  if (auto* control = dynamic_cast<TControl*>(&root)) ConvertSysCaption(*control);
  for (const char* name : {"Hint", "ButtonHint"}) ConvertTextProperty(root, name, UIConvertMode);
  TScreen& screen = Screen();
  // Screen fonts are set in every mode once a Translator exists.
  for (TFont* font : {&screen.IconFont, &screen.HintFont, &screen.MenuFont}) {
    SetFont(UIConvertMode, *font);
  }
  // Switching the hints off and on again makes the hint window take the new hint font.
  Application().ShowHint = !Application().ShowHint;
  Application().ShowHint = !Application().ShowHint;
  // A mode-0 converter that still has a Translator stops here. Only components in root's direct
  // Components list are visited below; components those own are not reached.
  if (UIConvertMode == 0) return;
  for (int i = 0; i < root.ComponentCount(); ++i) {
    TComponent& c = root.Components(i);
    ConvertProperties(c, UIConvertMode);
    ConvertByClass(c, UIConvertMode);
  }
}

void TCodeConverter::ConvertProperties(TComponent& c, int mode) const {
  // Fonts are set in every mode, while the text properties change only in modes 1 and 2, through
  // ConvertVariant.
  for (const char* name : {"Font", "TitleFont"}) {
    if (auto* font = PublishedObject<TFont>(c, name, "TFont")) SetFont(mode, *font);
  }
  for (const char* name : {"Caption", "Hint", "ButtonHint"}) ConvertTextProperty(c, name, mode);
  // Replacing a combo box's list loses its selection; it is put back after each step.
  auto* combo = dynamic_cast<TComboBox*>(&c);
  // The selection is captured before the list is replaced; it is -1 when c is not a combo box.
  const int32_t selected = combo != nullptr ? combo->ItemIndex() : -1;
  if (auto* items = PublishedObject<TStrings>(c, "Items", "TStrings")) {
    ConvertStrings(mode, *items);
    // The selection is restored only when the new list is non-empty; an index of 2 stays 2 after
    // three items are replaced.
    if (combo != nullptr && combo->Items.Count() > 0) combo->SetItemIndex(selected);
  }
  if (auto* lines = PublishedObject<TStrings>(c, "Lines", "TStrings")) ConvertStrings(mode, *lines);
  // csDropDown becomes csOwnerDrawVariable here, and in modes 1 and 2 ConvertByClass then turns it
  // into csOwnerDrawFixed. csDropDownList becomes csOwnerDrawFixed, and csSimple and the
  // owner-drawn styles are left as they are.
  if (const PropInfo* p = Published(c, "Style", "TComboBoxStyle"); p && p->set_ordinal) {
    const auto style = static_cast<TComboBoxStyle>(p->get_ordinal(c));
    if (style == TComboBoxStyle::csDropDown) {
      p->set_ordinal(c, static_cast<int32_t>(TComboBoxStyle::csOwnerDrawVariable));
    } else if (style == TComboBoxStyle::csDropDownList) {
      p->set_ordinal(c, static_cast<int32_t>(TComboBoxStyle::csOwnerDrawFixed));
    }
    // Changing the style can clear the selection, so it is put back again if it was lost.
    if (combo != nullptr && combo->Items.Count() > 0 && combo->ItemIndex() < 0) {
      combo->SetItemIndex(selected);
    }
  }
  if (const PropInfo* p = Published(c, "Style", "TListBoxStyle"); p && p->set_ordinal) {
    if (static_cast<TListBoxStyle>(p->get_ordinal(c)) == TListBoxStyle::lbStandard) {
      p->set_ordinal(c, static_cast<int32_t>(TListBoxStyle::lbOwnerDrawFixed));
    }
  }
  if (auto* panels = PublishedObject<TStatusPanels>(c, "Panels", "TStatusPanels")) {
    for (int i = 0; i < panels->Count(); ++i) {
      TStatusPanel& panel = panels->Items(i);
      // The texts go through ConvertVariant, so an empty panel text stays empty.
      panel.Text = ConvertVariant(mode, Variant(panel.Text)).ToText();
    }
  }
}

void TCodeConverter::ConvertListView(TCustomListView& view, int mode) const {
  const int items = view.Items.Count();
  for (int c = 0; c < view.Columns.Count(); ++c) {
    TListColumn& column = view.Columns.Items(c);
    // Each column caption is converted exactly once: here when the view has no items, otherwise at
    // i == 0 below. A second conversion of an already converted caption would garble it.
    if (items == 0) column.Caption = ConvertText(mode, column.Caption);
    for (int i = 0; i < items; ++i) {
      if (i == 0) column.Caption = ConvertText(mode, column.Caption);
      TListItem& item = view.Items.Item(i);
      // Column 0 maps to the item's caption and column c to sub-item c - 1. With three columns
      // only sub-items 0 and 1 are visited, so a third sub-item stays as it was, and a missing
      // sub-item is skipped.
      if (c == 0) {
        item.Caption = ConvertText(mode, item.Caption);
      } else if (c - 1 < item.SubItems.Count()) {
        item.SubItems.Put(c - 1, ConvertText(mode, item.SubItems.Strings(c - 1)));
      }
    }
  }
}

void TCodeConverter::ConvertAlignGrid(TStringAlignGrid& grid, int mode) const {
  const auto fonts = [mode](TAlignGridExtras* extras) {
    if (extras == nullptr) return;
    if (extras->Font) SetFont(mode, *extras->Font);
    if (extras->FixedFont) SetFont(mode, *extras->FixedFont);
  };
  const auto pick_list = [this, mode](TAlignGridExtras* extras) {
    if (extras != nullptr && extras->PickList) ConvertStrings(mode, *extras->PickList);
  };
  // Every cell text is converted. A cell's own extras, when present, get their hint, font and pick
  // list converted, but not a fixed font.
  for (int c = 0; c < grid.ColCount(); ++c) {
    for (int r = 0; r < grid.RowCount(); ++r) {
      grid.SetCells(c, r, ConvertText(mode, grid.Cells(c, r)));
      if (TAlignGridExtras* cell = grid.Cell(c, r)) {
        cell->Hint = ConvertText(mode, cell->Hint);
        if (cell->Font) SetFont(mode, *cell->Font);
        pick_list(cell);
      }
    }
    // Column extras get both fonts and their pick list. Rows get the same in a second pass after
    // all columns.
    fonts(grid.Column(c));
    pick_list(grid.Column(c));
  }
  for (int r = 0; r < grid.RowCount(); ++r) {
    fonts(grid.Row(r));
    pick_list(grid.Row(r));
  }
}

void TCodeConverter::ConvertByClass(TComponent& c, int mode) const {
  // Text changes need mode 1 or 2, while menus become owner-drawn in any mode that reaches here.
  const bool texts = mode == 1 || mode == 2;
  // Only the first matching class applies, so each component gets at most one class branch, and
  // TStringAlignGrid is tested before TStringGrid.
  if (auto* view = dynamic_cast<TListView*>(&c)) {
    if (texts) ConvertListView(*view, mode);
  } else if (auto* tabs = dynamic_cast<TTabSet*>(&c)) {
    if (texts) {
      const int32_t selected = tabs->TabIndex();
      ConvertStrings(mode, tabs->Tabs);
      // Replacing the tab list can move the tab index, so the saved one is set back.
      tabs->SetTabIndex(selected);
    }
  } else if (auto* panel = dynamic_cast<TSelectPanel*>(&c)) {
    if (texts) {
      for (int i = 0; i < panel->ChildHints.Count(); ++i) {
        panel->ChildHints.Put(i, ConvertText(mode, panel->ChildHints.Strings(i)));
      }
      for (TStrings* words : {&panel->BeginWords, &panel->FinalWords}) {
        // The begin and final words are rebuilt line by line into a fresh list, which is then
        // assigned back.
        TStrings converted;
        for (const std::string& line : words->Lines()) converted.Add(ConvertText(mode, line));
        *words = converted;
      }
      panel->HintWord = ConvertText(mode, panel->HintWord);
      ConvertListView(panel->ListView, mode);
    }
  } else if (auto* combo = dynamic_cast<TComboBox*>(&c)) {
    if (texts) {
      // This turns the csOwnerDrawVariable left by ConvertProperties into csOwnerDrawFixed;
      // csSimple is left as it is.
      if (combo->Style != TComboBoxStyle::csSimple) combo->Style = TComboBoxStyle::csOwnerDrawFixed;
      // A combo box with items but no selection gets the first item selected.
      if (combo->ItemIndex() < 0 && combo->Items.Count() > 0) combo->SetItemIndex(0);
    }
  } else if (dynamic_cast<TPopupMenu*>(&c) != nullptr || dynamic_cast<TMainMenu*>(&c) != nullptr) {
    static_cast<TMenu&>(c).OwnerDraw = true;
  } else if (auto* navigator = dynamic_cast<TDBNavigator*>(&c)) {
    if (texts) {
      for (int i = 0; i < navigator->Hints.Count(); ++i) {
        navigator->Hints.Put(i, ConvertText(mode, navigator->Hints.Strings(i)));
      }
    }
  } else if (auto* tree = dynamic_cast<TTreeView*>(&c)) {
    if (texts) {
      for (int i = 0; i < tree->Items.Count(); ++i) {
        TTreeNode& node = tree->Items.Item(i);
        node.Text = ConvertText(mode, node.Text);
      }
    }
  } else if (auto* align_grid = dynamic_cast<TStringAlignGrid*>(&c)) {
    if (texts) ConvertAlignGrid(*align_grid, mode);
  } else if (auto* grid = dynamic_cast<TStringGrid*>(&c)) {
    if (texts) {
      for (int col = 0; col < grid->ColCount(); ++col) {
        for (int row = 0; row < grid->RowCount(); ++row) {
          grid->SetCells(col, row, ConvertText(mode, grid->Cells(col, row)));
        }
      }
    }
  }
}

}  // namespace tessary
