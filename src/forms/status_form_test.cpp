#include "forms/status_form.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "components/component_sets.h"
#include "forms/test_installation.h"
#include "platform/codepage.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::TestInstallation;
using ::testing::ThrowsMessage;

const bool kCodePageFixed = setenv("TESSARY_CODEPAGE", "936", 1) == 0;

std::string Gb(std::string_view utf8) { return Utf8ToCodePage(utf8, 936); }
std::string Big5(std::string_view utf8) { return Utf8ToCodePage(utf8, 950); }

// An installation with a client code page, and the process in its directory (where packages
// are looked for when there is no language folder).
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kCodePageFixed);
    inst_ = std::make_unique<TestInstallation>();
    old_cwd_ = fs::current_path();
    fs::current_path(inst_->Dir());
  }
  void TearDown() override {
    fs::current_path(old_cwd_);
    inst_.reset();
  }

  // A TfrmStatus package under the root element, UTF-8.
  static std::string StatusPackage(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TfrmStatus>" + body + "</TfrmStatus>\n";
  }

  std::unique_ptr<TestInstallation> inst_;
  fs::path old_cwd_;
};

TEST_F(WindowTest, TheWindowIsBuiltAsItsResourcesSay) {
  inst_->WriteClientIni("936");
  const auto form = CreateForm<TfrmStatus>();
  std::vector<std::string> names;
  for (int i = 0; i < form->ComponentCount(); ++i) names.push_back(form->Components(i).Name());
  EXPECT_THAT(names, ElementsAre("VlConverter", "LangController", "Bevel1", "StatusBar", "Label1"));
  EXPECT_EQ(form->Name(), "frmStatus");
  EXPECT_EQ(form->Caption, Gb("批处理进度显示"));
  EXPECT_EQ(form->ClientWidth, 424);
  EXPECT_EQ(form->ClientHeight, 55);
  EXPECT_EQ(form->BorderStyle, TFormBorderStyle::bsSingle);
  EXPECT_EQ(form->BorderIcons, biSystemMenu);
  EXPECT_EQ(form->Font.Name, Gb("宋体"));
  EXPECT_EQ(form->Font.Height, -11);
  EXPECT_EQ(form->Font.Charset, kDefaultCharset);
  // Kept from the base form's resource.
  EXPECT_TRUE(form->KeyPreview);
  EXPECT_FALSE(form->Scaled);
  EXPECT_TRUE(form->ShowHint);
  EXPECT_EQ(form->Position, TPosition::poScreenCenter);
  EXPECT_EQ(form->StatusBar.Left, 17);
  EXPECT_EQ(form->StatusBar.Width, 389);
  EXPECT_EQ(form->StatusBar.ForeColor, kClBlue);
  EXPECT_EQ(form->StatusBar.Font.Color, kClBlue);
  EXPECT_EQ(form->Label1.Top, 3);
  EXPECT_EQ(form->Label1.Caption, Gb("批处理处理进度"));
  EXPECT_EQ(form->Bevel1.Width, 405);
  EXPECT_FALSE(form->Showing());
  EXPECT_FALSE(form->Converted);
  EXPECT_TRUE(form->TranslateOnShow);
  EXPECT_FALSE(form->LangController.Active());
  EXPECT_EQ(form->LangController.DesignType, TDesignType::dtClient);
  EXPECT_EQ(form->GetUICodePage(), "936");
  EXPECT_EQ(form->GetUIConvertMode(), 0);
}

TEST_F(WindowTest, ShowProgressTakesItsTextsFromTheJobKindTable) {
  inst_->WriteClientIni("936");  // no package anywhere: the built-in texts
  struct Case {
    std::string_view kind, name, caption, label;
  };
  const Case cases[] = {
      {"B", "Q1", "批处理进度显示", "批处理处理进度-[Q1]"},
      {"b", "Q1", "批处理进度显示", "批处理处理进度-[Q1]"},
      {"R", "Q2", "报表作业进度显示", "报表作业处理进度-[Q2]"},
      {"T", "Q3", "审核作业进度显示", "审核作业处理进度-[Q3]"},
      {"Batch", "Q4", "Batch作业进度显示", "Batch作业处理进度-[Q4]"},
      {"", "Q5", "作业进度显示", "作业处理进度-[Q5]"},
      {"B", "", "批处理进度显示", "批处理处理进度-[]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + "/" + std::string(c.name));
    const auto form = CreateForm<TfrmStatus>();
    form->ShowProgress(c.kind, c.name, 0, 10);
    EXPECT_EQ(form->Caption, Gb(c.caption));
    EXPECT_EQ(form->Label1.Caption, Gb(c.label));
    EXPECT_TRUE(form->Showing());
    EXPECT_TRUE(form->Converted);
  }
}

TEST_F(WindowTest, StepsBringTheBarExactlyToItsEnd) {
  inst_->WriteClientIni("936");
  const auto form = CreateForm<TfrmStatus>();
  form->StatusBar.SetProgress(50);
  form->ShowProgress("B", "Q1", 0, 7);
  EXPECT_EQ(form->StatusBar.Progress(), 0);
  for (int i = 0; i < 7; ++i) form->StepProgress();
  EXPECT_EQ(form->StatusBar.Progress(), 7);
  EXPECT_EQ(form->StatusBar.PercentDone(), 100);
  form->StepProgress();
  EXPECT_EQ(form->StatusBar.Progress(), 7);
  form->ShowProgress("B", "Q1", 0, 3);  // a later show starts again
  EXPECT_EQ(form->StatusBar.Progress(), 0);
  EXPECT_EQ(form->StatusBar.MaxValue(), 3);
}

TEST_F(WindowTest, PackagesOfTheClassChainApplyOnFirstShowTheDerivedOneLast) {
  inst_->WriteClientIni("936");
  inst_->WritePackage("CHS", "TfrmStatus.Lng", StatusPackage(R"(
      <CaptionB Msg="caption from the package"/><LblB Msg=""/>
      <Label1 Hint="derived" Caption="label from the element"/>)"));
  inst_->WritePackage("CHS", "TVLForm.Lng",
                      R"(<TVLForm Hint="base"><Label1 Hint="base" ShowHint="True"/></TVLForm>)");
  const auto form = CreateForm<TfrmStatus>();
  form->ShowProgress("B", "Q1", 0, 1);
  EXPECT_EQ(form->Caption, "caption from the package");
  // The show applies the element of Label1 after the texts were set.
  EXPECT_EQ(form->Label1.Caption, "label from the element");
  EXPECT_EQ(form->Label1.Hint, "derived");
  EXPECT_TRUE(form->Label1.ShowHint);
  EXPECT_EQ(form->Hint, "base");
  EXPECT_TRUE(form->LangController.Active());
  EXPECT_EQ(form->LangController.LangPackageName(), "TfrmStatus");

  // An empty Msg is a text, not a miss.
  std::string text = "stale";
  form->GetLangText("TfrmStatus", "LblB", text, false, "default");
  EXPECT_EQ(text, "");
  form->GetLangText("TfrmStatus", "Missing", text, false, "default");
  EXPECT_EQ(text, "default");

  // Without the base form's own package.
  form->Label1.Hint.clear();
  form->Label1.ShowHint = false;
  form->LoadDerivedLanguage(*form, true);
  EXPECT_EQ(form->Label1.Hint, "derived");
  EXPECT_FALSE(form->Label1.ShowHint);
  form->Label1.Hint.clear();
  form->LoadLanguage(form->Label1, false);  // the label's own class: no package
  EXPECT_EQ(form->Label1.Hint, "");
}

TEST_F(WindowTest, WithoutALanguageFolderThePackageInTheCurrentDirectoryIsRead) {
  inst_->WriteClientIni("1252");
  std::ofstream(inst_->Dir() / "TfrmStatus.Lng")
      << StatusPackage(R"(<CaptionB Msg="from the current directory"/>)");
  const auto form = CreateForm<TfrmStatus>();
  form->ShowProgress("B", "Q1", 0, 1);
  EXPECT_EQ(form->Caption, "from the current directory");
  EXPECT_EQ(form->Label1.Caption, Gb("批处理处理进度-[Q1]"));
}

TEST_F(WindowTest, APackageThatDoesNotParseFailsTheShow) {
  inst_->WriteClientIni("936");
  inst_->WritePackage("CHS", "TfrmStatus.Lng", "<TfrmStatus><CaptionB Msg=\"x\"></TfrmStatus>");
  const auto form = CreateForm<TfrmStatus>();
  EXPECT_THAT([&] { form->ShowProgress("B", "Q1", 0, 1); },
              ThrowsMessage<LanguageControllerError>(HasSubstr("TfrmStatus.Lng")));
}

TEST_F(WindowTest, ABig5InterfaceConvertsTheLabelAndNotTheCaptionOnAGbSystem) {
  inst_->WriteClientIni("950");  // no CHT folder: built-in texts, converted
  const auto form = CreateForm<TfrmStatus>();
  EXPECT_EQ(form->GetUIConvertMode(), 2);
  form->ShowProgress("B", "Q1", 0, 2);
  EXPECT_EQ(form->Caption, Gb("批处理进度显示"));
  EXPECT_EQ(form->Label1.Caption, Big5("批處理處理進度-[Q1]"));
  EXPECT_EQ(form->Label1.Font.Charset, kChineseBig5Charset);
  EXPECT_EQ(form->Font.Charset, kDefaultCharset);
  // A later show converts only the texts it sets.
  form->ShowProgress("R", "Q2", 0, 2);
  EXPECT_EQ(form->Label1.Caption, Big5("報表作業處理進度-[Q2]"));
  EXPECT_EQ(form->Caption, Gb("报表作业进度显示"));

  // With the traditional package the texts are its own.
  inst_->CopyPackages("CHT");
  const auto cht = CreateForm<TfrmStatus>();
  cht->ShowProgress("B", "Q1", 0, 2);
  EXPECT_EQ(ToUtf8(cht->Caption), "批處理進度顯示");
  EXPECT_EQ(CodePageToUtf8(cht->Label1.Caption, 950), "批處理處理進度-[Q1]");
  std::string text;
  cht->GetLangText("TfrmStatus", "Missing", text, true, Gb("进度"));
  EXPECT_EQ(text, Big5("進度"));  // a default converted for the interface
}

// Packages are applied when the window is shown, after it was converted: an element's texts
// are read in the code page its component is drawn in.
TEST_F(WindowTest, ElementTextsAreReadInTheCodePageTheirComponentIsDrawnIn) {
  struct Case {
    std::string_view ui, language;
    std::string label;  // as the window holds it
  };
  const Case cases[] = {
      {"950", "CHT", Big5("處理進度")},  // converted to Big5, drawn as Big5
      {"936", "CHS", Gb("處理進度")},    // GB, drawn as the system's GB
      {"437", "ENG", Gb("處理進度")},    // the GB character set of the English font rule
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ui);
    TestInstallation inst;
    inst.WriteClientIni(c.ui);
    inst.WritePackage(c.language, "TfrmStatus.Lng",
                      StatusPackage(R"(<Label1 Caption="處理進度"/>)"));
    const auto form = CreateForm<TfrmStatus>();
    form->ShowProgress("B", "Q1", 0, 1);
    EXPECT_EQ(form->Label1.Caption, c.label);
  }
}

TEST_F(WindowTest, AnEnglishInterfaceTakesTheEnglishPackageAndTahomaWithTheGbCharacterSet) {
  inst_->WriteClientIni("437");
  inst_->CopyPackages("ENG");
  const auto form = CreateForm<TfrmStatus>();
  EXPECT_EQ(form->GetUIConvertMode(), 0);
  for (TControl* c : std::initializer_list<TControl*>{&form->StatusBar, &form->Label1}) {
    SCOPED_TRACE(c->Name());
    EXPECT_EQ(c->Font.Name, "Tahoma");
    EXPECT_EQ(c->Font.Charset, kGb2312Charset);
  }
  EXPECT_EQ(form->Font.Name, Gb("宋体"));  // the form's own font is not an owned component's
  form->ShowProgress("B", "Q1", 0, 2);
  EXPECT_EQ(form->Caption, "Batch Progress");
  EXPECT_EQ(form->Label1.Caption, "Batch processing progress-[Q1]");
}

// A window of the module with one of each kind of glyph button and an edit.
class TTestWindow : public TVLForm {
 public:
  static const ClassInfo& StaticClass() {
    static const ClassInfo info{"TTestWindow", &TVLForm::StaticClass(), {}};
    return info;
  }
  const ClassInfo& Class() const override { return StaticClass(); }

  TTestWindow()
      : speed(Create<TSpeedButton>("Speed1")),
        gspeed(Create<TGSpeedButton>("GSpeed1")),
        bit(Create<TBitBtn>("Bit1")),
        two(Create<TBitBtn>("Bit2")),
        panel(Create<TSelectPanel>("Select1")),
        edit(Create<TVlBtnDBEdit>("BtnEdit1")),
        combo(Create<TVlBtnDBCombo>("BtnCombo1")),
        plain(Create<TEdit>("Edit1")) {
    for (TBitmap* glyph : {&speed.Glyph, &gspeed.Glyph, &bit.Glyph, &panel.Buttons[0].Glyph,
                           &panel.Buttons[2].Glyph, &edit.Button.Glyph, &combo.Button.Glyph}) {
      *glyph = TBitmap(4, 3, Rgb{255, 0, 255});
      glyph->SetPixel(1, 1, Rgb{});
    }
    two.Glyph = TBitmap(8, 3);
    two.NumGlyphs = 2;
    panel.Buttons[2].NumGlyphs = 3;
    plain.ImeName = "Chinese (Simplified) - Microsoft Pinyin";
  }
  TSpeedButton& speed;
  TGSpeedButton& gspeed;
  TBitBtn &bit, &two;
  TSelectPanel& panel;
  TVlBtnDBEdit& edit;
  TVlBtnDBCombo& combo;
  TEdit& plain;
};

TEST_F(WindowTest, CreationClearsInputMethodsAndAddsDisabledImagesToOneImageGlyphs) {
  inst_->WriteClientIni("936");
  const auto form = CreateForm<TTestWindow>();
  EXPECT_EQ(form->plain.ImeName, "");
  for (const auto& [glyph, count] :
       {std::pair<const TBitmap*, int32_t>{&form->speed.Glyph, form->speed.NumGlyphs},
        {&form->gspeed.Glyph, form->gspeed.NumGlyphs},
        {&form->bit.Glyph, form->bit.NumGlyphs},
        {&form->panel.Buttons[0].Glyph, form->panel.Buttons[0].NumGlyphs},
        {&form->edit.Button.Glyph, form->edit.Button.NumGlyphs},
        {&form->combo.Button.Glyph, form->combo.Button.NumGlyphs}}) {
    EXPECT_EQ(glyph->Width(), 8);
    EXPECT_EQ(count, 2);
  }
  EXPECT_EQ(form->speed.Glyph.Pixel(1, 1), Rgb{});
  EXPECT_EQ(form->speed.Glyph.Pixel(5, 1), ColorToRgb(kClBtnShadow));
  EXPECT_EQ(form->two.Glyph.Width(), 8);  // two images already
  EXPECT_EQ(form->two.NumGlyphs, 2);
  EXPECT_EQ(form->panel.Buttons[2].Glyph.Width(), 4);  // three images: left alone
  EXPECT_EQ(form->panel.Buttons[1].NumGlyphs, 2);      // an empty glyph is treated too
  EXPECT_EQ(form->panel.Buttons[1].Glyph.Width(), 0);
  // The default package names of a derived window: its whole chain below TForm.
  inst_->WritePackage("CHS", "TTestWindow.Lng",
                      R"(<TTestWindow><Edit1 Text="typed"/></TTestWindow>)");
  form->Show();
  EXPECT_EQ(form->plain.Text, "typed");
}

TEST(StatusTerminalTest, TheLineShowsTextsBarCountsRateAndTimeLeftWithinTheWidth) {
  struct Case {
    int64_t done, total;
    double rate;
    int width;
    std::string_view want;
  };
  const Case cases[] = {
      {0, 14000, 0, 80, "Batch  Run-[Q1] [                                        ] 0/14,000"},
      // The bar takes what the texts leave; (14,000 - 1,234) / 4,600 = 2.8 s left.
      {1234, 14000, 4600, 80,
       "Batch  Run-[Q1] [##                          ] 1,234/14,000  4,600/s  0:03 left"},
      {14000, 14000, 4600, 80,
       "Batch  Run-[Q1] [######################################] 14,000/14,000  4,600/s"},
      {5, 10, 0.001, 80,
       "Batch  Run-[Q1] [##################                   ] 5/10  0/s  1:23:20 left"},
      {3, 4, 0, 40, "Batch  Run-[Q1] [############     ] 3/4"},
      {3, 4, 0, 30, "Batch  Run-[ [#######   ] 3/4"},  // the texts give way to the bar
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    const std::string line =
        StatusTerminal::Line("Batch", "Run-[Q1]", c.done, c.total, c.rate, c.width);
    EXPECT_EQ(line, c.want);
    EXPECT_LT(static_cast<int>(line.size()), c.width);
  }
  // Wide characters take two columns and are never cut in half.
  for (int width : {40, 41}) {
    EXPECT_EQ(StatusTerminal::Line("批处理进度显示", "批處理處理進度-[Q1]", 1, 2, 0, width),
              "批处理进度显示  批處理 [#####     ] 1/2");
  }
}

}  // namespace
}  // namespace tessary
