/*
 * Checks TCodeConverter against the real conversion library, using GB and Big5 texts built from
 * UTF-8 literals. The tests read settings from temporary installations and run ConvertVariant over
 * scalars and arrays. They run ConvertAll in modes 0, 1, 2 and 4 over a form holding one component
 * of each kind the converter treats. They also check the caption rule, the font table, round trips
 * over the shipped language packages, and the translator's load errors. Most tests build their
 * converter with ConverterIn, which overrides what the constructor read with a chosen mode and
 * system code page.
 */
#include "forms/code_converter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "components/forms.h"
#include "forms/test_installation.h"
#include "language/xml_document.h"
#include "platform/codepage.h"
#include "platform/exception.h"

namespace tessary {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::TestInstallation;
using ::testing::ThrowsMessage;

// Texts inside the process are in code page 936.
const bool kCodePageFixed = setenv("TESSARY_CODEPAGE", "936", 1) == 0;

// Encodes a UTF-8 literal into code page 936, and Big5 does the same for 950, so expectations can
// be written in readable characters.
std::string Gb(std::string_view utf8) { return Utf8ToCodePage(utf8, 936); }
std::string Big5(std::string_view utf8) { return Utf8ToCodePage(utf8, 950); }

// A converter in a given mode on a given system code page, with the real library.
std::unique_ptr<TCodeConverter> ConverterIn(int mode, std::string_view sys_code_page = "936") {
  // The constructor reads whatever configuration the environment gives; the fields set next
  // override it.
  auto converter = std::make_unique<TCodeConverter>();
  converter->SysCodePage = std::string(sys_code_page);
  converter->UIConvertMode = static_cast<uint8_t>(mode);
  // The Translator is replaced explicitly, so a mode-0 converter has none and every other mode
  // loads the real library.
  converter->Translator = mode == 0 ? nullptr : std::make_unique<TTranslator>();
  return converter;
}

TEST(CodeConverterTest, ReadsTheModeOnceFromTheClientConfiguration) {
  ASSERT_TRUE(kCodePageFixed);
  struct Case {
    std::string_view ui;  // "" : no key, the system code page
    std::string_view want_ui;
    int mode;
  };
  // An empty ui means the key is absent, so the interface code page falls back to the system one,
  // 936. Of these cases only 950 gives mode 2; 936, 437 and 1252 all give 0.
  const Case cases[] = {
      {"950", "950", 2}, {"936", "936", 0}, {"437", "437", 0}, {"1252", "1252", 0}, {"", "936", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ui);
    TestInstallation inst;
    inst.WriteClientIni(c.ui);
    // The server configuration names a different code page, and the expectations show that a
    // client-design converter ignores it.
    inst.WriteServerIni("437");  // the server's settings are not the converter's
    const TCodeConverter converter;
    EXPECT_EQ(converter.DesignType, TDesignType::dtClient);
    EXPECT_EQ(converter.SysCodePage, "936");
    EXPECT_EQ(converter.UICodePage, c.want_ui);
    EXPECT_EQ(converter.UIConvertMode, c.mode);
    // The Translator exists exactly when the mode read is not 0.
    EXPECT_EQ(converter.Translator != nullptr, c.mode != 0);
  }
  TestInstallation inst;
  inst.WriteClientIni("936");
  inst.WriteServerIni("950");
  TCodeConverter converter;
  // Setting DesignType through the published property after construction rereads nothing. The mode
  // stays 0 until LoadSettings reads the server configuration, whose 950 then gives 2.
  SetPropValue(converter, "DesignType", Variant("dtServer"));  // read later: no new read
  EXPECT_EQ(converter.UIConvertMode, 0);
  converter.LoadSettings();
  EXPECT_EQ(converter.UIConvertMode, 2);
}

TEST(CodeConverterTest, ConvertVariantOverTextsNumbersEmptyNullAndArrays) {
  const auto converter = ConverterIn(2);
  const std::string gb = Gb("批处理"), big5 = Big5("批處理");
  EXPECT_EQ(converter->ConvertVariant(2, Variant(gb)).Text(), big5);
  // A number passes through as its text, so the result is the text "5" rather than the number.
  const Variant five = converter->ConvertVariant(2, Variant(5));
  EXPECT_TRUE(five.IsText());
  EXPECT_EQ(five.Text(), "5");
  EXPECT_TRUE(converter->ConvertVariant(2, Variant()).IsEmpty());
  EXPECT_TRUE(converter->ConvertVariant(2, Variant::Null()).IsNull());
  EXPECT_EQ(converter->ConvertVariant(1, Variant(big5)).Text(), gb);
  // Modes 0 and 4 convert no scalar text, and a number keeps its type.
  for (int mode : {0, 4}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(converter->ConvertVariant(mode, Variant(gb)).Text(), gb);
    EXPECT_EQ(converter->ConvertVariant(mode, Variant(5)).ToInt(), 5);
  }
  // Without a library nothing converts, whatever the mode.
  const auto plain = ConverterIn(0);
  // Mode 2 is asked for, but this converter holds no Translator, so nothing changes.
  EXPECT_EQ(plain->ConvertVariant(2, Variant(gb)).Text(), gb);

  // One dimension, with a nested array; empty and null elements stay as they are.
  const Variant list = Variant::ArrayOf(
      {Variant(gb), Variant(7), Variant(), Variant::Null(), Variant::ArrayOf({Variant(gb)})});
  const Variant got = converter->ConvertVariant(2, list);
  EXPECT_EQ(got[0].Text(), big5);
  EXPECT_EQ(got[1].Text(), "7");
  EXPECT_TRUE(got[2].IsEmpty());
  EXPECT_TRUE(got[3].IsNull());
  EXPECT_EQ(got[4][0].Text(), big5);
  // Mode 4 leaves the texts but stores the elements back as texts.
  const Variant mode4 = converter->ConvertVariant(4, list);
  EXPECT_EQ(mode4[0].Text(), gb);
  EXPECT_TRUE(mode4[1].IsText());

  // Two dimensions: every element; three: unchanged.
  Variant table(VarArray({{0, 1}, {0, 1}}));
  table.Array().At({0, 0}) = Variant(gb);
  table.Array().At({1, 1}) = Variant(3);
  const Variant table_out = converter->ConvertVariant(2, table);
  EXPECT_EQ(table_out.Array().At({0, 0}).Text(), big5);
  EXPECT_EQ(table_out.Array().At({1, 1}).Text(), "3");
  EXPECT_TRUE(table_out.Array().At({0, 1}).IsEmpty());
  // A three-dimensional array is returned unchanged, so its GB text survives mode 2.
  Variant cube(VarArray({{0, 0}, {0, 0}, {0, 0}}));
  cube.Array().At({0, 0, 0}) = Variant(gb);
  EXPECT_EQ(converter->ConvertVariant(2, cube).Array().At({0, 0, 0}).Text(), gb);
  // ConvertValue uses the converter's own UIConvertMode, which is 2 here.
  EXPECT_EQ(converter->ConvertValue(Variant(gb)).Text(), big5);
}

// A form with one component of every kind the converter treats.
struct TestForm {
  // The form's own Caption and Hint test the rules for the root, and each component exercises a
  // branch of ConvertProperties or ConvertByClass.
  TestForm() {
    form.Caption = Gb("批处理进度显示");
    form.Hint = Gb("提示");
    label = &form.Create<TLabel>("Label1");
    label->Caption = Gb("批处理处理进度");
    label->Hint = Gb("说明");
    edit = &form.Create<TEdit>("Edit1");
    edit->Text = Gb("输入处理");
    combo = &form.Create<TComboBox>("Combo1");
    combo->Items.SetText(Gb("审核\r\n处理\r\n作业"));
    // The selection at index 2 must survive both the list replacement and the style changes.
    combo->SetItemIndex(2);
    empty_combo = &form.Create<TComboBox>("Combo2");
    empty_combo->Items.SetText(Gb("处理\r\n作业"));
    // No selection and csDropDownList: this checks the style mapping and the default of selecting
    // the first item.
    empty_combo->Style = TComboBoxStyle::csDropDownList;
    simple_combo = &form.Create<TComboBox>("Combo3");
    simple_combo->Style = TComboBoxStyle::csSimple;
    list = &form.Create<TListBox>("List1");
    list->Items.SetText(Gb("处理"));
    memo = &form.Create<TMemo>("Memo1");
    memo->Lines.SetText(Gb("第一行\r\n第二行"));
    status = &form.Create<TStatusBar>("Status1");
    status->Panels.Add().Text = Gb("处理");
    status->Panels.Add().Text = "";
    view = &form.Create<TListView>("View1");
    view->Columns.Add().Caption = Gb("单号");
    view->Columns.Add().Caption = Gb("进度");
    view->Columns.Add().Caption = Gb("说明");
    TListItem& row = view->Items.Add();
    row.Caption = Gb("审核");
    // This row has fewer sub-items than columns, which checks the skip. The next row has three
    // sub-items against two sub-item columns, so its last one must stay GB.
    row.SubItems.Add(Gb("处理"));  // fewer sub-items than columns
    TListItem& row2 = view->Items.Add();
    row2.SubItems.SetText(Gb("进度\r\n说明\r\n多余"));  // one more than the columns
    tabs = &form.Create<TTabSet>("Tabs1");
    tabs->Tabs.SetText(Gb("处理\r\n进度"));
    tabs->SetTabIndex(1);
    panel = &form.Create<TSelectPanel>("Select1");
    panel->ChildHints.SetText(Gb("起\r\n止"));
    panel->BeginWords.SetText(Gb("从"));
    panel->FinalWords.SetText(Gb("到"));
    panel->HintWord = Gb("范围");
    panel->ListView.Columns.Add().Caption = Gb("单号");
    popup = &form.Create<TPopupMenu>("Popup1");
    main_menu = &form.Create<TMainMenu>("Menu1");
    navigator = &form.Create<TDBNavigator>("Nav1");
    // Only the first navigator hint is set; the second keeps its default English text.
    navigator->Hints.Put(0, Gb("第一笔"));
    tree = &form.Create<TTreeView>("Tree1");
    tree->Items.AddChild(&tree->Items.AddChild(nullptr, Gb("处理")), Gb("进度"));
    grid = &form.Create<TStringGrid>("Grid1");
    grid->SetCells(1, 2, Gb("处理"));
    align = &form.Create<TStringAlignGrid>("Align1");
    align->SetColCount(2);
    align->SetRowCount(2);
    align->SetCells(1, 1, Gb("进度"));
    // The Provide calls create extras, so each font and pick-list path of ConvertAlignGrid has
    // something to change.
    TAlignGridExtras& cell = align->ProvideCell(1, 1);
    cell.Hint = Gb("说明");
    cell.Font = std::make_unique<TFont>();
    cell.PickList = std::make_unique<TStrings>(TStrings{Gb("处理")});
    align->ProvideColumn(0).FixedFont = std::make_unique<TFont>();
    align->ProvideRow(1).PickList = std::make_unique<TStrings>(TStrings{Gb("作业")});
    // A bevel has a Style of another type, which the combo box and list box Style branches must
    // leave alone.
    bevel = &form.Create<TBevel>("Bevel1");
    button = &form.Create<TVlBtnDBEdit>("BtnEdit1");
    button->Button.Hint = Gb("查询");
  }

  TForm form;
  TLabel* label;
  TEdit* edit;
  TComboBox *combo, *empty_combo, *simple_combo;
  TListBox* list;
  TMemo* memo;
  TStatusBar* status;
  TListView* view;
  TTabSet* tabs;
  TSelectPanel* panel;
  TPopupMenu* popup;
  TMainMenu* main_menu;
  TDBNavigator* navigator;
  TTreeView* tree;
  TStringGrid* grid;
  TStringAlignGrid* align;
  TBevel* bevel;
  TVlBtnDBEdit* button;
};

TEST(CodeConverterTest, Mode2OnAGbSystemConvertsEveryOwnedTextButNotTheFormCaptionOrEdits) {
  TestForm f;
  // Saved so the test can show that the double toggle in ConvertAll leaves ShowHint as it was.
  const bool show_hint = Application().ShowHint;
  ConverterIn(2, "936")->ConvertAll(f.form);

  // ConvertAll changes the root's caption only through ConvertSysCaption, which needs system code
  // page 950.
  EXPECT_EQ(f.form.Caption, Gb("批处理进度显示"));  // the system shows it: stays GB
  EXPECT_EQ(f.form.Hint, Big5("提示"));
  EXPECT_EQ(f.label->Caption, Big5("批處理處理進度"));
  EXPECT_EQ(f.label->Hint, Big5("說明"));
  EXPECT_EQ(f.label->Font.Name, "SimSun");
  EXPECT_EQ(f.label->Font.Charset, kChineseBig5Charset);
  // Text is not among the converted properties, so it stays GB, while the edit's font is still
  // switched.
  EXPECT_EQ(f.edit->Text, Gb("输入处理"));
  EXPECT_EQ(f.edit->Font.Charset, kChineseBig5Charset);

  // csDropDown -> csOwnerDrawVariable -> csOwnerDrawFixed; the selection survives the new list.
  EXPECT_EQ(f.combo->Style, TComboBoxStyle::csOwnerDrawFixed);
  EXPECT_EQ(f.combo->ItemIndex(), 2);
  EXPECT_EQ(f.combo->Items.Strings(2), Big5("作業"));
  EXPECT_EQ(f.empty_combo->Style, TComboBoxStyle::csOwnerDrawFixed);
  EXPECT_EQ(f.empty_combo->ItemIndex(), 0);  // none selected: the first
  EXPECT_EQ(f.simple_combo->Style, TComboBoxStyle::csSimple);
  EXPECT_EQ(f.simple_combo->ItemIndex(), -1);
  EXPECT_EQ(f.list->Style, TListBoxStyle::lbOwnerDrawFixed);
  EXPECT_EQ(f.list->Items.Strings(0), Big5("處理"));
  EXPECT_THAT(f.memo->Lines.Lines(), ElementsAre(Big5("第一行"), Big5("第二行")));
  EXPECT_EQ(f.status->Panels.Items(0).Text, Big5("處理"));
  EXPECT_EQ(f.status->Panels.Items(1).Text, "");

  // A second conversion of the caption would change it again; ConvertListView converts it only at
  // the first item.
  EXPECT_EQ(f.view->Columns.Items(0).Caption, Big5("單號"));  // once, not twice
  EXPECT_EQ(f.view->Columns.Items(2).Caption, Big5("說明"));
  EXPECT_EQ(f.view->Items.Item(0).Caption, Big5("審核"));
  EXPECT_THAT(f.view->Items.Item(0).SubItems.Lines(), ElementsAre(Big5("處理")));
  EXPECT_THAT(f.view->Items.Item(1).SubItems.Lines(),
              ElementsAre(Big5("進度"), Big5("說明"), Gb("多余")));  // beyond the columns

  EXPECT_EQ(f.tabs->Tabs.Strings(1), Big5("進度"));
  EXPECT_EQ(f.tabs->TabIndex(), 1);
  EXPECT_THAT(f.panel->ChildHints.Lines(), ElementsAre(Big5("起"), Big5("止")));
  EXPECT_EQ(f.panel->BeginWords.Strings(0), Big5("從"));
  EXPECT_EQ(f.panel->FinalWords.Strings(0), Big5("到"));
  EXPECT_EQ(f.panel->HintWord, Big5("範圍"));
  EXPECT_EQ(f.panel->ListView.Columns.Items(0).Caption, Big5("單號"));
  EXPECT_TRUE(f.popup->OwnerDraw);
  EXPECT_TRUE(f.main_menu->OwnerDraw);
  EXPECT_EQ(f.navigator->Hints.Strings(0), Big5("第一筆"));
  // Plain ASCII text comes out of the conversion unchanged.
  EXPECT_EQ(f.navigator->Hints.Strings(1), "Prior record");
  EXPECT_EQ(f.tree->Items.Item(1).Text, Big5("進度"));
  EXPECT_EQ(f.grid->Cells(1, 2), Big5("處理"));
  EXPECT_EQ(f.align->Cells(1, 1), Big5("進度"));
  EXPECT_EQ(f.align->Cell(1, 1)->Hint, Big5("說明"));
  EXPECT_EQ(f.align->Cell(1, 1)->Font->Charset, kChineseBig5Charset);
  EXPECT_EQ(f.align->Cell(1, 1)->PickList->Strings(0), Big5("處理"));
  EXPECT_EQ(f.align->Column(0)->FixedFont->Charset, kChineseBig5Charset);
  EXPECT_EQ(f.align->Row(1)->PickList->Strings(0), Big5("作業"));
  EXPECT_EQ(f.bevel->Style, TBevelStyle::bsLowered);  // a Style of another type
  EXPECT_EQ(f.button->Button.Hint, Big5("查詢"));

  EXPECT_EQ(Screen().HintFont.Charset, kChineseBig5Charset);
  // The two toggles cancel out.
  EXPECT_EQ(Application().ShowHint, show_hint);
}

TEST(CodeConverterTest, Mode4ChangesFontsAndOwnerDrawingOnlyAndConvertsTheCaptionForTheSystem) {
  TestForm f;
  ConverterIn(4, "950")->ConvertAll(f.form);
  // On system code page 950 the form caption is converted to Big5 even though mode 4 converts no
  // other text.
  EXPECT_EQ(f.form.Caption, Big5("批處理進度顯示"));
  EXPECT_EQ(f.label->Caption, Gb("批处理处理进度"));
  EXPECT_EQ(f.label->Font.Name, "SimSun");
  EXPECT_EQ(f.label->Font.Charset, kGb2312Charset);
  EXPECT_EQ(f.combo->Items.Strings(2), Gb("作业"));
  // Mode 4 skips the text branch of ConvertByClass, so csDropDown stops at csOwnerDrawVariable.
  EXPECT_EQ(f.combo->Style, TComboBoxStyle::csOwnerDrawVariable);
  EXPECT_EQ(f.combo->ItemIndex(), 2);
  EXPECT_EQ(f.list->Style, TListBoxStyle::lbOwnerDrawFixed);
  EXPECT_TRUE(f.popup->OwnerDraw);
  EXPECT_EQ(f.view->Columns.Items(0).Caption, Gb("单号"));
  EXPECT_EQ(f.tabs->Tabs.Strings(1), Gb("进度"));
  EXPECT_EQ(f.grid->Cells(1, 2), Gb("处理"));
  EXPECT_EQ(f.edit->Text, Gb("输入处理"));
}

TEST(CodeConverterTest, Mode1ConvertsBig5TextsToGbAndMode0ChangesNothing) {
  TForm form;
  form.Caption = Big5("進度");
  TLabel& label = form.Create<TLabel>("Label1");
  label.Caption = Big5("批處理處理進度");
  TEdit& edit = form.Create<TEdit>("Edit1");
  edit.Text = Big5("處理");
  ConverterIn(1)->ConvertAll(form);
  EXPECT_EQ(label.Caption, Gb("批处理处理进度"));
  EXPECT_EQ(label.Font.Charset, kGb2312Charset);
  // The caption stays Big5 because the system code page is 936, and edit texts are never
  // converted.
  EXPECT_EQ(form.Caption, Big5("進度"));
  EXPECT_EQ(edit.Text, Big5("處理"));

  TestForm f;
  // Without a Translator, ConvertAll returns at once and ConvertSysCaption does nothing even on
  // 950, so fonts, styles and menus keep their defaults.
  const auto none = ConverterIn(0, "950");
  none->ConvertAll(f.form);
  none->ConvertSysCaption(f.form);
  EXPECT_EQ(f.form.Caption, Gb("批处理进度显示"));
  EXPECT_EQ(f.label->Font.Name, "MS Sans Serif");
  EXPECT_EQ(f.combo->Style, TComboBoxStyle::csDropDown);
  EXPECT_FALSE(f.popup->OwnerDraw);
}

TEST(CodeConverterTest, SysCaptionIsConvertedOnlyOnABig5SystemWithALibrary) {
  for (const auto& [sys, want] : {std::pair<std::string_view, std::string>{"950", Big5("進度")},
                                  {"936", Gb("进度")},
                                  {"437", Gb("进度")}}) {
    SCOPED_TRACE(sys);
    TForm form;
    form.Caption = Gb("进度");
    // Every case uses mode 2, but only system code page "950" changes the caption.
    ConverterIn(2, sys)->ConvertSysCaption(form);
    EXPECT_EQ(form.Caption, want);
  }
}

TEST(CodeConverterTest, SetFontFollowsTheModeTable) {
  // Only mode 2 selects the Big5 charset; 0, 1 and 4 all select GB2312.
  for (const auto& [mode, charset] : {std::pair{0, kGb2312Charset},
                                      {1, kGb2312Charset},
                                      {2, kChineseBig5Charset},
                                      {4, kGb2312Charset}}) {
    SCOPED_TRACE(mode);
    TFont font;
    TCodeConverter::SetFont(mode, font);
    EXPECT_EQ(font.Name, "SimSun");
    EXPECT_EQ(font.Charset, charset);
  }
}

// The texts of a shipped package: the Msg attribute of every element under the root.
std::vector<std::string> PackageTexts(std::string_view language, std::string_view package) {
  // Each package is one .Lng XML file in a per-language folder under the shared directory that the
  // TESSARY_SHARE_DIR macro names.
  const std::filesystem::path file = std::filesystem::path(TESSARY_SHARE_DIR) / "MultiLanguage" /
                                     language / (std::string(package) + ".Lng");
  const XmlDocument doc = XmlDocument::LoadFile(file.string());
  EXPECT_EQ(doc.ParseErrorCode(), 0) << doc.ParseErrorReason();
  std::vector<std::string> texts;
  // XPath positions start at 1. The loop ends at the first position with no element or no Msg
  // attribute, so a gap cuts the list short.
  for (int i = 1;; ++i) {
    const XmlNode node =
        doc.SelectSingleNode("/*/*[" + std::to_string(i) + "]/@Msg");  // i-th element's text
    if (!node) break;
    texts.push_back(node.Text());
  }
  return texts;
}

TEST(CodeConverterTest, TheShippedSimplifiedPackagesConvertToBig5AndBack) {
  const TTranslator translator;
  for (const char* package : {"TfrmStatus", "TdmBatch"}) {
    SCOPED_TRACE(package);
    const std::vector<std::string> chs = PackageTexts("CHS", package);
    // Requiring at least seven texts guards against a package that was not found or is empty.
    ASSERT_GE(chs.size(), 7u);
    const std::vector<std::string> cht = PackageTexts("CHT", package);
    // cht is indexed by CHS position, so both packages must list their texts in the same order.
    for (size_t i = 0; i < chs.size(); ++i) {
      SCOPED_TRACE(ToUtf8(chs[i]));
      std::string big5, back;
      translator.ConvertToBig5(chs[i], big5);
      // A '?' after decoding marks a character that the Big5 conversion could not represent.
      EXPECT_EQ(CodePageToUtf8(big5, 950).find('?'), std::string::npos);
      translator.ConvertToGB(big5, back);
      // The round trip must give back the exact original GB bytes.
      EXPECT_EQ(back, chs[i]);
      // The progress window's traditional package says what the library makes of its texts.
      if (std::string_view(package) == "TfrmStatus") {
        EXPECT_EQ(CodePageToUtf8(big5, 950), ToUtf8(cht[i]));
      }
    }
  }
}

TEST(CodeConverterTest, TranslatorTakesTheLibraryOfAModuleDirectoryAndNamesWhatIsWrongWithIt) {
  TestInstallation inst;
  const auto modules = inst.Dir() / "modules";
  std::filesystem::create_directories(modules);
  // The server configuration lists the modules directory under WorkDLLPath as a place to find the
  // library.
  inst.WriteServerIni("936", "[WorkDLLPath]\n1=" + modules.string() + "\n");

  // A file of that name that is no library: the next place is tried.
  {
    // A file with the library's name that is not a library makes the loader move on. It then finds
    // the library on a path containing "bin", and conversion works.
    std::ofstream(modules / "Vllanguage.so") << "not a library";
    const TTranslator translator;
    EXPECT_THAT(translator.LibraryFile(), HasSubstr("bin"));
    std::string out;
    translator.ConvertToBig5(Gb("进度"), out);
    EXPECT_EQ(out, Big5("進度"));
  }
  // A library without the conversion entry points.
  std::filesystem::copy_file(BROKEN_VLLANGUAGE_FILE, modules / "Vllanguage.so",
                             std::filesystem::copy_options::overwrite_existing);
  // The stub library exports only GBtoBIG5. The message must start with the fixed text, name the
  // file that was loaded, and name the missing BIG5toGB entry point.
  EXPECT_THAT([] { TTranslator(); },
              ThrowsMessage<Exception>(AllOf(StartsWith("Get Library Procedure Address Error!"),
                                             HasSubstr((modules / "Vllanguage.so").string()),
                                             HasSubstr("BIG5toGB"))));
  // The converter of a mode-2 installation is then not created.
  inst.WriteClientIni("950");
  // A client configuration with 950 gives mode 2, so the constructor creates a TTranslator and
  // passes its error on.
  EXPECT_THROW(TCodeConverter(), Exception);
}

}  // namespace
}  // namespace tessary
