/*
 * Tests for TLanguageController and the readers it hands out. Each test writes XML language
 * packages into its own temporary folder, loads them through a controller, and checks what ends up
 * on forms, data modules and their components. Package numbers the files so several packages in
 * one test never overwrite each other. Apply runs the usual order of SetPackageFile,
 * SetActive(true) and GetReader().LoadComponent. Other tests cover exclusion lists, combo box
 * selections, the reader factory, reading single attributes, activation events and errors,
 * deferred activation, package lookup by name, and the property table a form's resource uses to
 * reach the controller.
 */
#include "language/language_controller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <any>
#include <filesystem>
#include <fstream>

#include "components/component_sets.h"
#include "components/forms.h"
#include "platform/codepage.h"
#include "platform/exception.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

// Set during static initialisation, so the code page is fixed before any test body runs; SetUp
// fails every test when setenv did not succeed.
const bool kCodePageFixed = setenv("TESSARY_CODEPAGE", "936", 1) == 0;

class LanguageControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kCodePageFixed);
    // Joining the process id and the current test's name keeps parallel processes, and tests
    // within one run, from sharing package files.
    dir_ = fs::temp_directory_path() /
           ("language_controller_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // Only the package-name test sets TESSARY_REGISTRY; unsetting it here keeps its registry file
    // from reaching later tests.
    unsetenv("TESSARY_REGISTRY");
    fs::remove_all(dir_);
  }

  // A package file holding body under a root element with root_attributes; UTF-8.
  std::string Package(const std::string& body, const std::string& root_attributes = "") {
    // The pre-increment makes the first package of a test p1.Lng, the next p2.Lng, and so on.
    const fs::path file = dir_ / ("p" + std::to_string(++packages_) + ".Lng");
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before its path is returned; root_attributes follows a space, so Caption="Window"
    // gives <TfrmTest Caption="Window">.
    std::ofstream(file, std::ios::binary)
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TfrmTest " << root_attributes << ">"
        << body << "</TfrmTest>\n";
    return file.string();
  }

  // Loads a package into a controller and applies it to component.
  void Apply(const std::string& file, TComponent& component) {
    // A fresh controller per call that is destroyed on return, so callers can only check what
    // stayed on the component.
    TLanguageController controller;
    controller.SetPackageFile(file);
    controller.SetActive(true);
    controller.GetReader().LoadComponent(component);
  }

  fs::path dir_;
  int packages_ = 0;
};

TEST_F(LanguageControllerTest, AppliesPropertyPathsToEveryKindOfComponent) {
  TForm form;
  form.SetName("frmTest");
  TLabel& label = form.Create<TLabel>("Label1");
  TComboBox& combo = form.Create<TComboBox>("Combo1");
  combo.Items.SetText("a\r\nb");
  TMemo& memo = form.Create<TMemo>("Memo1");
  TListView& view = form.Create<TListView>("View1");
  view.Columns.Add();
  view.Columns.Add();
  view.Items.Add().Caption = "row";
  TStatusBar& status = form.Create<TStatusBar>("Status1");
  status.Panels.Add();
  TTreeView& tree = form.Create<TTreeView>("Tree1");
  tree.Items.AddChild(&tree.Items.AddChild(nullptr, "top"), "child");
  TGauge& gauge = form.Create<TGauge>("Gauge1");

  // Each attribute shows one rule: Items_5 on a two-line combo pads with empty lines; Items_x and
  // Lines_ have no usable index and are ignored; Style's surrounding blanks are tolerated;
  // Columns_9 and Items_9 lie beyond the lists and are ignored; Caption_1.Text on a label comes
  // after Caption and ends up setting Caption.
  Apply(Package(R"(
      <Label1 Caption="Progress" Font.Name="Tahoma" Font.Charset="134" Color="clRed"
              Caption_1.Text="from the base name" Hint="tip"/>
      <Combo1 Items_5="sixth" Items_x="ignored" Style=" csDropDownList "/>
      <Memo1 Lines_0="first" Lines_="ignored"/>
      <View1 Columns_1.Caption="second column" Items_0.Caption="first row"
             Items_0.ImageIndex="3" Columns_9.Caption="out of range"/>
      <Status1 Panels.Items_0.Text="panel" Panels_0.Text="ignored" Panels.Items_4.Text="x"/>
      <Tree1 Items_1.Text="renamed child" Items_9.Text="out of range"/>
      <Gauge1 MaxValue="tall" Progress="5" ForeColor="clNoSuchColour"/>)",
                R"(Caption="Window")"),
        form);

  EXPECT_EQ(form.Caption, "Window");  // the root element's attributes
  EXPECT_EQ(label.Caption, "from the base name");
  EXPECT_EQ(label.Font.Name, "Tahoma");
  EXPECT_EQ(label.Font.Charset, 134);
  EXPECT_EQ(label.Color, kClRed);
  EXPECT_EQ(label.Hint, "tip");
  EXPECT_THAT(combo.Items.Lines(), ElementsAre("a", "b", "", "", "", "sixth"));
  EXPECT_EQ(combo.Style, TComboBoxStyle::csDropDownList);
  EXPECT_THAT(memo.Lines.Lines(), ElementsAre("first"));
  EXPECT_EQ(view.Columns.Items(1).Caption, "second column");
  // Only the column the path named changes; column 0 keeps its empty caption.
  EXPECT_EQ(view.Columns.Items(0).Caption, "");
  EXPECT_EQ(view.Items.Item(0).Caption, "first row");
  EXPECT_EQ(view.Items.Item(0).ImageIndex, 3);
  // Panels.Items_0.Text reaches the panel, while Panels_0.Text and the out-of-range
  // Panels.Items_4.Text leave it alone.
  EXPECT_EQ(status.Panels.Items(0).Text, "panel");
  EXPECT_EQ(tree.Items.Item(1).Text, "renamed child");
  EXPECT_EQ(tree.Items.Item(0).Text, "top");
  EXPECT_EQ(gauge.MaxValue(), 100);  // a value the property cannot take is skipped
  EXPECT_EQ(gauge.Progress(), 5);
  // An unknown colour name leaves ForeColor at its default, just as the non-numeric MaxValue did.
  EXPECT_EQ(gauge.ForeColor, kClBlack);
}

TEST_F(LanguageControllerTest, ExclusionSkipsOnlyTheComponentsOwnElement) {
  TForm form;
  form.SetName("frmTest");
  TSelectPanel& panel = form.Create<TSelectPanel>("Panel1");
  TLabel& inner = panel.Create<TLabel>("Label2");
  TLabel& label = form.Create<TLabel>("Label1");
  TForm other_owner;
  TLabel& twin = other_owner.Create<TLabel>("Label1");
  // The package holds two Label1 elements; the later one, "second element", is never expected to
  // be used.
  const std::string file = Package(R"(
      <frmTest Caption="by name"/><Panel1 HintWord="panel"/>
      <Label1 Caption="one"/><Label2 Caption="two"/><Label1 Caption="second element"/>)",
                                   R"(Caption="root")");

  TLanguageController controller;
  // Entries match regardless of case and surrounding blanks: " label1 " excludes Label1 and
  // "PANEL1" excludes Panel1.
  controller.ExcludeControls().SetText(" label1 \r\nPANEL1");
  controller.SetPackageFile(file);
  controller.SetActive(true);
  controller.GetReader().LoadComponent(form);
  EXPECT_EQ(form.Caption, "by name");  // root first, then the element named after the form
  // Label1 is excluded, so neither of its elements is applied.
  EXPECT_EQ(label.Caption, "");
  EXPECT_EQ(panel.HintWord, "");
  EXPECT_EQ(inner.Caption, "two");  // what an excluded component owns is still visited

  // A change of the list reaches the reader at once.
  controller.ExcludeControls().Clear();
  // Reloading the same reader after Clear applies Label1 again, with no new controller or
  // activation.
  controller.GetReader().LoadComponent(form);
  EXPECT_EQ(label.Caption, "one");
  // twin belongs to another form yet takes the same element, because elements are found by
  // component name alone.
  controller.GetReader().LoadComponent(twin);
  EXPECT_EQ(twin.Caption, "one");  // the first element of that name, whatever the owner
  // With the list cleared, any name reports as not excluded.
  EXPECT_TRUE(controller.GetReader().IsExcluded("x") == false);
}

TEST_F(LanguageControllerTest, ComboBoxesKeepTheirSelectionWhenTheirItemsAreReplaced) {
  TDataModule module;
  TComboBox& combo = module.Create<TComboBox>("Combo1");
  combo.Items.SetText("a\r\nb\r\nc");
  // The selection points at the last line, which the package is about to replace.
  combo.SetItemIndex(2);
  TwwDBComboBox& ww = module.Create<TwwDBComboBox>("Combo2");
  ww.Items.SetText("a\r\nb");
  ww.SetItemIndex(1);
  TListBox& list = module.Create<TListBox>("List1");
  list.Items.SetText("a\r\nb");
  list.SetItemIndex(1);
  // Combo1 has all three lines replaced, Combo2 only its selected line, and List1 its selected
  // line as well.
  const std::string body = R"(<Combo1 Items_0="A" Items_1="B" Items_2="C"/>
      <Combo2 Items_1="B"/><List1 Items_1="B"/>)";
  Apply(Package(body, R"(Tag="7")"), module);
  EXPECT_EQ(module.Tag, 7);  // a data module takes the root's attributes too
  EXPECT_THAT(combo.Items.Lines(), ElementsAre("A", "B", "C"));
  // The index survives even though every line it could point at was replaced.
  EXPECT_EQ(combo.ItemIndex(), 2);
  EXPECT_EQ(ww.ItemIndex(), 1);
  EXPECT_EQ(list.ItemIndex(), -1);  // not a combo box: replacing its line lost the selection
}

TEST_F(LanguageControllerTest, ReaderFactoryPicksTheReaderByKind) {
  TwwDBComboBox ww;
  TVlBtnDBCombo lookup;
  TComboBox combo;
  TLabel label;
  // The reader object returned by CreateReader lives until the end of the full expression, so the
  // cast is checked before it is freed; the empty braces stand for no XML node.
  EXPECT_NE(dynamic_cast<TwwDBCustomComboBoxRead*>(TReaderFactory::CreateReader(&ww, {}).get()),
            nullptr);
  EXPECT_NE(dynamic_cast<TCustomComboBoxRead*>(TReaderFactory::CreateReader(&lookup, {}).get()),
            nullptr);
  EXPECT_NE(dynamic_cast<TCustomComboBoxRead*>(TReaderFactory::CreateReader(&combo, {}).get()),
            nullptr);
  const auto plain = TReaderFactory::CreateReader(&label, {});
  EXPECT_EQ(dynamic_cast<TCustomComboBoxRead*>(plain.get()), nullptr);
  // A reader that is not for a combo box still reports the component it was made for.
  EXPECT_EQ(plain->GetComponent(), &label);
}

TEST_F(LanguageControllerTest, ReadAttributeByPositionOrNameOnly) {
  const XmlDocument doc = LoadXMLFile(Package(R"(<Label1 Caption="first" Hint="second"/>)"));
  const XmlNode node = doc.SelectSingleNode("//Label1");
  TLabel label;
  TComponentRead reader(&label, node);
  // A 16-bit integer picks an attribute by position: 1 is the second attribute, Hint.
  reader.ReadAttribute(Variant(int16_t{1}));
  EXPECT_EQ(label.Hint, "second");
  reader.ReadAttribute(Variant("Caption"));
  EXPECT_EQ(label.Caption, "first");
  label.Caption.clear();
  // Per the test's name only a position or a name selects an attribute; none of these values,
  // including the int 5 and the unknown name "Nope", sets Caption.
  for (const Variant& v :
       {Variant(0.0), Variant(true), Variant(int64_t{0}), Variant(5), Variant("Nope"), Variant()}) {
    reader.ReadAttribute(v);
  }
  EXPECT_EQ(label.Caption, "");
  reader.SetComponentNode(doc.DocumentElement());  // no attributes: nothing
  // The root was written as "<TfrmTest >" with no attributes, so reading them all changes nothing.
  reader.ReadAttributes();
  EXPECT_EQ(label.Caption, "");
}

TEST_F(LanguageControllerTest, ActivationEventsAndErrors) {
  std::vector<std::string> events;
  TLanguageController controller;
  controller.BeforeOpen = [&](TLanguageController&) { events.push_back("before open"); };
  controller.AfterOpen = [&](TLanguageController&) { events.push_back("after open"); };
  controller.BeforeClose = [&](TLanguageController&) { events.push_back("before close"); };
  controller.AfterClose = [&](TLanguageController&) { events.push_back("after close"); };
  controller.BeforeLoadComponent = [&](TComponent& c, const XmlNode& n) {
    events.push_back("load " + c.Name() + " from " + n.Name());
  };

  // No package file has been set yet.
  EXPECT_THAT([&] { controller.SetActive(true); },
              ThrowsMessage<LanguageControllerError>("Cannot Find File !"));
  // The reader is only available while the controller is active.
  EXPECT_THAT([&] { controller.GetReader(); },
              ThrowsMessage<LanguageControllerError>("No active LanguageController!"));

  const fs::path bad = dir_ / "bad.Lng";
  // Label1 is never closed, so the file fails to parse; the error names the file and the
  // controller stays inactive.
  std::ofstream(bad) << "<TfrmTest><Label1 Caption=\"x\"></TfrmTest>";
  controller.SetPackageFile(bad.string());
  EXPECT_THAT([&] { controller.SetActive(true); },
              ThrowsMessage<LanguageControllerError>(HasSubstr(bad.string())));
  EXPECT_FALSE(controller.Active());
  controller.SetPackageFile((dir_ / "missing.Lng").string());
  // A missing file raises with its name in the message.
  EXPECT_THAT([&] { controller.SetActive(true); },
              ThrowsMessage<LanguageControllerError>(HasSubstr("missing.Lng")));

  controller.SetPackageFile(Package(R"(<Label1 Caption="x"/>)"));
  // Events logged by the failed attempts are dropped here, so the expected list starts with the
  // successful open.
  events.clear();
  controller.SetActive(true);
  EXPECT_TRUE(controller.Active());
  controller.SetActive(true);  // already active: nothing
  // The reader took the events when it was made; later changes do not reach it.
  controller.BeforeLoadComponent = nullptr;
  TLabel label;
  label.SetName("Label1");
  // Still logs "load Label1 from Label1" because the reader kept the handler it had when it was
  // made.
  controller.GetReader().LoadComponent(label);
  // Passing the same path back counts as no change.
  controller.SetPackageFile(controller.PackageFile());  // the same file: stays active
  EXPECT_TRUE(controller.Active());
  controller.SetPackageFile(Package(""));  // another file: closes
  EXPECT_FALSE(controller.Active());
  // One open pair despite two SetActive(true) calls, one load, and one close pair caused by
  // switching files.
  EXPECT_THAT(events, ElementsAre("before open", "after open", "load Label1 from Label1",
                                  "before close", "after close"));
}

TEST_F(LanguageControllerTest, ActiveReadFromAResourceTakesEffectWhenLoadingEnds) {
  TLanguageController controller;
  controller.SetPackageFile(Package(""));
  // While loading, SetActive(true) is only recorded; Loaded() then performs the activation.
  controller.BeginLoading();
  controller.SetActive(true);
  EXPECT_FALSE(controller.Active());
  controller.Loaded();
  EXPECT_TRUE(controller.Active());
}

TEST_F(LanguageControllerTest, PackageNameFindsThePackageInTheLanguageFolder) {
  const fs::path client = dir_ / "client";
  // Builds a client folder with a MultiLanguage\CHT subfolder where the package will be looked
  // for.
  fs::create_directories(client / "MultiLanguage" / "CHT");
  // With UICodePage 950 in the client's ini file, the test expects the package to be looked for
  // under MultiLanguage\CHT.
  std::ofstream(client / "TessaryC.ini") << "[CodePage]\nUICodePage=950\n";
  // A registry file whose ClientPath names the client folder; TESSARY_REGISTRY points the code at
  // it.
  std::ofstream(dir_ / "registry.reg") << "[HKEY_LOCAL_MACHINE\\Software\\VLT\\Tessary]\n"
                                       << "\"ClientPath\"=\"" << client.string() << "\"\n";
  setenv("TESSARY_REGISTRY", (dir_ / "registry.reg").c_str(), 1);
  std::ofstream(client / "MultiLanguage" / "CHT" / "TfrmTest.Lng") << "<TfrmTest/>";

  TVlLangController controller;
  EXPECT_EQ(controller.DesignType, TDesignType::dtClient);
  // Set by name through the property system, the way a form's resource sets it.
  SetPropValue(controller, "LangPackageName", Variant("TfrmTest"));
  // The path is joined with backslashes, the stored path form, on every platform.
  EXPECT_EQ(controller.PackageFile(), client.string() + "\\MultiLanguage\\CHT\\TfrmTest.Lng");
  SetPropValue(controller, "Active", Variant(true));
  EXPECT_TRUE(controller.Active());
  controller.SetLangPackageName("TfrmTest");  // its current value: nothing changes
  EXPECT_TRUE(controller.Active());
  controller.DesignType = TDesignType::dtServer;  // does not move the file
  EXPECT_EQ(controller.PackageFile(), client.string() + "\\MultiLanguage\\CHT\\TfrmTest.Lng");
  // A different name leads to a different file, so the controller closes.
  controller.SetLangPackageName("TVLForm");
  EXPECT_FALSE(controller.Active());
}

// What a form's resource sets on the module's controller by name: its published properties,
// in order, the six events among them.
TEST_F(LanguageControllerTest, TheModulesControllerPublishesItsEventsInOrder) {
  std::vector<std::string> names, types;
  // Collects each published property's name and type name in declaration order.
  for (const PropInfo& p : TVlLangController::StaticClass().props) {
    names.emplace_back(p.name);
    types.emplace_back(p.type.name);
  }
  EXPECT_THAT(names, ElementsAre("Active", "AfterClose", "AfterOpen", "BeforeClose", "BeforeOpen",
                                 "AfterLoadComponent", "BeforeLoadComponent", "ExcludeControls",
                                 "LangPackageName", "DesignType"));
  // Index 1 is AfterClose and index 6 is BeforeLoadComponent in the list above.
  EXPECT_EQ(types[1], "TNotifyEvent");
  EXPECT_EQ(types[6], "TLoadComponentEvent");

  // Handlers assigned by name are the ones that fire, each for its own event.
  std::vector<std::string> events;
  TVlLangController controller;
  // Returns a std::any holding a TNotifyEvent that logs what; events is captured by reference, so
  // the log must outlive the handlers.
  const auto notify = [&events](const char* what) {
    return std::any(
        TNotifyEvent([&events, what](TLanguageController&) { events.push_back(what); }));
  };
  // The lowercase "beforeopen" still reaches BeforeOpen, so event names are matched without regard
  // to case.
  SetMethodProp(controller, "beforeopen", notify("before open"));
  SetMethodProp(controller, "AfterOpen", notify("after open"));
  SetMethodProp(controller, "BeforeClose", notify("before close"));
  SetMethodProp(controller, "AfterClose", notify("after close"));
  SetMethodProp(controller, "BeforeLoadComponent",
                std::any(TLoadComponentEvent([&events](TComponent& c, const XmlNode&) {
                  events.push_back("before load " + c.Name());
                })));
  SetMethodProp(controller, "AfterLoadComponent",
                std::any(TLoadComponentEvent([&events](TComponent& c, const XmlNode&) {
                  events.push_back("after load " + c.Name());
                })));
  EXPECT_TRUE(GetMethodProp(controller, "AfterOpen").has_value());
  // A property that is not an event reads back as an empty std::any.
  EXPECT_FALSE(GetMethodProp(controller, "LangPackageName").has_value());

  controller.SetPackageFile(Package(R"(<Label1 Caption="x"/>)"));
  controller.SetActive(true);
  TLabel label;
  label.SetName("Label1");
  controller.GetReader().LoadComponent(label);
  controller.SetActive(false);
  // Both load events fire around the one component, before the close pair that SetActive(false)
  // causes.
  EXPECT_THAT(events, ElementsAre("before open", "after open", "before load Label1",
                                  "after load Label1", "before close", "after close"));

  // Clearing by name, and what cannot be assigned.
  SetMethodProp(controller, "AfterOpen", std::any());
  // Assigning an empty std::any clears the handler.
  EXPECT_FALSE(GetMethodProp(controller, "AfterOpen").has_value());
  // A value of the wrong type raises, and the message names the expected event type.
  EXPECT_THAT([&] { SetMethodProp(controller, "AfterOpen", std::any(42)); },
              ThrowsMessage<Exception>(HasSubstr("TNotifyEvent")));
  EXPECT_THAT([&] { SetMethodProp(controller, "LangPackageName", notify("x")); },
              ThrowsMessage<Exception>(HasSubstr("no event")));
  // An event cannot be assigned through SetPropValue.
  EXPECT_THAT([&] { SetPropValue(controller, "BeforeOpen", Variant("x")); },
              ThrowsMessage<Exception>(HasSubstr("event")));
}

}  // namespace
}  // namespace tessary
