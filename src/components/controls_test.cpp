/*
 * Tests the controls through their published-property tables and their own methods. The first test
 * looks up properties by name, checks their declared type names and checks class ancestry. The
 * next tests trace how a list control loses its selection, how tree nodes are ordered, how a gauge
 * clamps its progress and how a grid keeps cells when resized. The last test uses a form subclass
 * that logs its handlers, to check that creation runs after loading and that the show handler runs
 * only when the form becomes visible.
 */
#include "components/controls.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "components/component_sets.h"
#include "components/forms.h"
#include "components/list_controls.h"
#include "platform/exception.h"

namespace tessary {
namespace {

using ::testing::ElementsAre;

TEST(ControlsTest, PublishedPropertiesAreReachedByNameWithTheirDeclaredTypes) {
  // One property to look up: the control that publishes it, the property name, and the type name
  // its table entry must report.
  struct Case {
    std::unique_ptr<TComponent> control;
    std::string_view prop, type;
  };
  Case cases[] = {
      {std::make_unique<TComboBox>(), "Items", "TStrings"},
      {std::make_unique<TComboBox>(), "Style", "TComboBoxStyle"},
      {std::make_unique<TListBox>(), "Style", "TListBoxStyle"},
      {std::make_unique<TBevel>(), "Style", "TBevelStyle"},
      {std::make_unique<TMemo>(), "Lines", "TStrings"},
      {std::make_unique<TStatusBar>(), "Panels", "TStatusPanels"},
      {std::make_unique<TListView>(), "Items", "TListItems"},
      {std::make_unique<TListView>(), "Columns", "TListColumns"},
      {std::make_unique<TTreeView>(), "Items", "TTreeNodes"},
      {std::make_unique<TLabel>(), "Font", "TFont"},
      {std::make_unique<TLabel>(), "Caption", "string"},
      {std::make_unique<TEdit>(), "Text", "string"},
      {std::make_unique<TEdit>(), "ImeName", "string"},
      {std::make_unique<TSpeedButton>(), "Glyph", "TBitmap"},
      {std::make_unique<TGSpeedButton>(), "NumGlyphs", "TNumGlyphs"},
      {std::make_unique<TBitBtn>(), "Glyph", "TBitmap"},
      {std::make_unique<TVlBtnDBEdit>(), "ButtonHint", "string"},
      {std::make_unique<TwwDBComboBox>(), "Items", "TStrings"},
      {std::make_unique<TPopupMenu>(), "OwnerDraw", "Boolean"},
      {std::make_unique<TForm>(), "Caption", "string"},
  };
  // SCOPED_TRACE labels each failure with the class and property name, such as "TComboBox.Items",
  // so a failing row of the table can be found.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.control->ClassName()) + "." + std::string(c.prop));
    const PropInfo* p = FindPropInfo(*c.control, c.prop);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->type.name, c.type);
  }
  // Kinds the converter and the readers tell apart.
  EXPECT_EQ(FindPropInfo(TBevel(), "Font"), nullptr);
  EXPECT_EQ(FindPropInfo(TMainMenu(), "Font"), nullptr);
  // TwwDBComboBox publishes Items as TStrings like a combo box but does not descend from
  // TCustomComboBox. TVlBtnDBCombo descends from TCustomComboBox but not from TComboBox, so code
  // that tells these kinds apart must test the right ancestor.
  EXPECT_FALSE(TwwDBComboBox().InheritsFrom("TCustomComboBox"));
  EXPECT_TRUE(TVlBtnDBCombo().InheritsFrom("TCustomComboBox"));
  EXPECT_FALSE(TVlBtnDBCombo().InheritsFrom("TComboBox"));
  EXPECT_TRUE(TGSpeedButton().InheritsFrom("TSpeedButton"));
  EXPECT_TRUE(TStringAlignGrid().InheritsFrom("TStringGrid"));
}

TEST(ControlsTest, AListControlLosesItsSelectionWhenItsListIsReplaced) {
  TComboBox combo;
  combo.Items.SetText("a\r\nb\r\nc");
  combo.SetItemIndex(2);
  EXPECT_EQ(combo.ItemIndex(), 2);
  combo.Items.Put(0, "A");  // another line: kept
  EXPECT_EQ(combo.ItemIndex(), 2);
  combo.Items.Add("d");
  EXPECT_EQ(combo.ItemIndex(), 2);
  combo.Items.Put(2, "C");  // the selected line
  EXPECT_EQ(combo.ItemIndex(), -1);
  combo.SetItemIndex(1);
  combo.Items.SetText("x\r\ny");
  EXPECT_EQ(combo.ItemIndex(), -1);
  combo.SetItemIndex(5);  // outside the list
  EXPECT_EQ(combo.ItemIndex(), -1);
  // Going through the property table reaches the same SetItemIndex and ItemIndex methods, and an
  // enumeration property is set from its identifier string.
  SetPropValue(combo, "ItemIndex", Variant(1));
  EXPECT_EQ(GetPropValue(combo, "ItemIndex").ToInt(), 1);
  SetPropValue(combo, "Style", Variant("csOwnerDrawFixed"));
  EXPECT_EQ(combo.Style, TComboBoxStyle::csOwnerDrawFixed);

  // A tab set follows the same rule: clearing its list drops the selected tab.
  TTabSet tabs;
  tabs.Tabs.SetText("one\r\ntwo");
  tabs.SetTabIndex(1);
  tabs.Tabs.Clear();
  EXPECT_EQ(tabs.TabIndex(), -1);
}

// The nodes are added in the order a, b, a1, a1x, a2, b1, yet they are stored with each node
// followed by its whole subtree. Position 2 holds a1x, whose parent chain a1 → a gives level 2.
// Position 6 is one past the six nodes and raises.
TEST(ControlsTest, TreeNodesAreKeptInFlatOrder) {
  TTreeView tree;
  TTreeNode& a = tree.Items.AddChild(nullptr, "a");
  TTreeNode& b = tree.Items.AddChild(nullptr, "b");
  TTreeNode& a1 = tree.Items.AddChild(&a, "a1");
  tree.Items.AddChild(&a1, "a1x");
  tree.Items.AddChild(&a, "a2");
  tree.Items.AddChild(&b, "b1");
  std::vector<std::string> flat;
  for (int i = 0; i < tree.Items.Count(); ++i) flat.push_back(tree.Items.Item(i).Text);
  EXPECT_THAT(flat, ElementsAre("a", "a1", "a1x", "a2", "b", "b1"));
  EXPECT_EQ(tree.Items.Item(2).Level(), 2);
  EXPECT_THROW(tree.Items.Item(6), Exception);
}

// With range 0..3, five steps of 1 stop at 3 (100 percent) and -4 is raised to 0. Raising the
// minimum to 10 pulls the maximum and the progress up to 10; with the minimum equal to the maximum
// the percentage is 0.
TEST(ControlsTest, GaugeProgressStaysInItsRange) {
  TGauge gauge;
  gauge.SetMinValue(0);
  gauge.SetMaxValue(3);
  gauge.SetProgress(0);
  for (int i = 0; i < 5; ++i) gauge.AddProgress(1);
  EXPECT_EQ(gauge.Progress(), 3);
  EXPECT_EQ(gauge.PercentDone(), 100);
  gauge.SetProgress(-4);
  EXPECT_EQ(gauge.Progress(), 0);
  gauge.SetMinValue(10);  // past the maximum: the maximum follows
  EXPECT_EQ(gauge.MaxValue(), 10);
  EXPECT_EQ(gauge.Progress(), 10);
  EXPECT_EQ(gauge.PercentDone(), 0);
}

// A 2×2 grid gets "x" at (1,1) and is widened to 3 columns. The old cell keeps its text, the new
// column is empty, and column 3 is outside the grid. Per-cell extras exist only once ProvideCell
// creates them, and creating a cell's extras creates none for its column.
TEST(ControlsTest, GridsKeepCellsWhenResizedAndAlignedGridsKeepExtras) {
  TStringAlignGrid grid;
  grid.SetColCount(2);
  grid.SetRowCount(2);
  grid.SetCells(1, 1, "x");
  grid.SetColCount(3);
  EXPECT_EQ(grid.Cells(1, 1), "x");
  EXPECT_EQ(grid.Cells(2, 1), "");
  EXPECT_THROW(grid.Cells(3, 0), Exception);
  EXPECT_EQ(grid.Cell(0, 0), nullptr);
  grid.ProvideCell(0, 0).Hint = "h";
  ASSERT_NE(grid.Cell(0, 0), nullptr);
  EXPECT_EQ(grid.Cell(0, 0)->Hint, "h");
  EXPECT_EQ(grid.Column(0), nullptr);
}

// A form that records what runs when.
class TTestForm : public TForm {
 public:
  static const ClassInfo& StaticClass() {
    static const ClassInfo info{"TTestForm", &TForm::StaticClass(), {}};
    return info;
  }
  const ClassInfo& Class() const override { return StaticClass(); }

  // Label1 is left loading on purpose, so DoCreate can record whether the form ended its
  // components' loading before the creation handler ran.
  TTestForm() {
    TLabel& label = Create<TLabel>("Label1");
    label.BeginLoading();
  }
  std::vector<std::string> events;

 protected:
  void DoCreate() override {
    events.push_back(Components(0).Loading() ? "create while loading" : "create");
  }
  void DoShow() override { events.push_back("show"); }
  void Paint() override { events.push_back("paint"); }
};

// CreateForm ends Label1's loading before DoCreate, so the log starts with "create". Repaint while
// hidden logs nothing. The first Show logs "show" and "paint". The second Show logs only "paint"
// because the form is already visible. Setting Visible false and then true through the property
// calls SetVisible, which logs "show" but does not paint.
TEST(ControlsTest, FormsRunCreateAfterLoadingAndShowOnlyWhenBecomingVisible) {
  auto form = CreateForm<TTestForm>();
  EXPECT_FALSE(form->Showing());
  form->Repaint();  // hidden: nothing painted
  form->Show();
  form->Show();
  SetPropValue(*form, "Visible", Variant(false));
  SetPropValue(*form, "Visible", Variant(true));
  EXPECT_THAT(form->events, ElementsAre("create", "show", "paint", "paint", "show"));
}

}  // namespace
}  // namespace tessary
