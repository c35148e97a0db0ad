/*
 * Exercises the language package helpers and property-path assignment against files written into a
 * per-process temporary folder. Texts come back in the system code page, so a namespace-scope
 * initializer fixes it to 936 before any test runs. The install fixture builds server, client and
 * working folders plus a registry file named by an environment variable, and switches the current
 * directory into the working folder; TearDown undoes both. The lookup tests check that GetLangDir
 * follows each configuration's UI code page and that GetLangMsg falls back to the bare file in the
 * current directory, then to the default. A small component class drives SetPropPath and
 * GetClassProp.
 */
#include "language/lang_package.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "components/component.h"
#include "platform/codepage.h"
#include "platform/exception.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

// Texts come back in the system code page, read once per process: fix it to 936.
const bool kCodePageFixed = setenv("TESSARY_CODEPAGE", "936", 1) == 0;

// Writes an XML text given in UTF-8 into file, encoded in code_page (0: UTF-8 as it is).
void WriteFile(const fs::path& file, const std::string& utf8, int code_page = 0) {
  // Creates the parent folders first, so that a nested package path such as
  // MultiLanguage/CHT/TdmBatch.Lng can be written in one call.
  fs::create_directories(file.parent_path());
  // Binary mode writes the converted bytes exactly as they are, with no newline translation that
  // would change the file the parser sees.
  std::ofstream(file, std::ios::binary)
      << (code_page == 0 ? utf8 : Utf8ToCodePage(utf8, code_page));
}

// The encoding named in the declaration must match the bytes WriteFile produces: "GB2312" goes
// with code page 936, "Big5" with 950, and "UTF-8" with 0.
std::string Package(const char* encoding, const std::string& body) {
  return std::string("<?xml version=\"1.0\" encoding=\"") + encoding + "\"?>\n<TdmBatch>" + body +
         "</TdmBatch>\n";
}

class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Asserting here stops every fixture test if setenv failed, because each expected Ansi text
    // depends on code page 936.
    ASSERT_TRUE(kCodePageFixed);
    // The process id in the folder name keeps test processes that run at the same time out of each
    // other's files.
    dir_ = fs::temp_directory_path() / ("lang_package_test_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  // Removes the whole tree, including any registry file and the working folder that derived
  // fixtures create under it.
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// Only the exact texts "936", "950" and "437" map to a language code. A leading space, as in "
// 936", gives an empty code, so the text is neither trimmed nor read as a number.
TEST(LangPackageTest, CodePageToLangCode) {
  struct Case {
    std::string_view code_page, code;
  };
  const Case cases[] = {{"936", "CHS"}, {"950", "CHT"}, {"437", "ENG"},
                        {"1252", ""},   {"", ""},       {" 936", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code_page);
    EXPECT_EQ(CodePageToLangCode(c.code_page), c.code);
  }
}

// Fields are counted from 1. A field past the end gives an empty text, and a trailing separator
// ("Lines_") yields an empty second field.
TEST(LangPackageTest, ExtractField) {
  struct Case {
    std::string_view text, separator;
    int field;
    std::string_view want;
  };
  const Case cases[] = {{"Items_3", "_", 1, "Items"},   {"Items_3", "_", 2, "3"},
                        {"Caption", "_", 1, "Caption"}, {"Caption", "_", 2, ""},
                        {"a_b_c", "_", 3, "c"},         {"Lines_", "_", 2, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.field));
    // Presetting "stale" shows that every call assigns out, even when the result is empty.
    std::string out = "stale";
    ExtractField(c.text, c.separator, c.field, out);
    EXPECT_EQ(out, c.want);
  }
}

TEST_F(TempDirTest, ReadLangMsgFindsTheFirstMsgAttributeOrFallsBack) {
  // This file holds an empty Msg, an element with no Msg, and a Dup key at the top level and again
  // nested inside another element.
  WriteFile(dir_ / "chs.Lng",
            Package("GB2312", R"(<CaptionB Msg="批处理进度显示"/><Empty Msg=""/><NoMsg Text="x"/>
                <Dup Msg="first"/><Nested><Dup Msg="second"/></Nested>)"),
            936);
  // Here the nested Dup comes first in the document, so a lookup that returns "deep but first"
  // searches in document order rather than by depth.
  WriteFile(dir_ / "nested_first.Lng",
            Package("UTF-8", R"(<A><Dup Msg="deep but first"/></A><Dup Msg="shallow"/>)"));
  WriteFile(dir_ / "cht.Lng", Package("Big5", R"(<LblB Msg="批處理處理進度"/>)"), 950);
  WriteFile(dir_ / "eng.Lng", Package("UTF-8", R"(<LblB Msg="Batch processing progress"/>)"));
  // bad.Lng is malformed, because LblB is never closed; notxml.Lng is not XML at all. Both must
  // give the default rather than raise.
  WriteFile(dir_ / "bad.Lng", "<TdmBatch><LblB Msg=\"x\"></TdmBatch>");
  WriteFile(dir_ / "notxml.Lng", "LblB=x");

  struct Case {
    const char* file;
    std::string key;
    std::string want;
  };
  const std::string d = "default";
  // Expected non-ASCII texts pass through Ansi so that they compare in the form lookups return
  // them.
  const Case cases[] = {
      {"chs.Lng", "CaptionB", Ansi("批处理进度显示")},
      {"cht.Lng", "LblB", Ansi("批處理處理進度")},
      {"eng.Lng", "LblB", "Batch processing progress"},
      {"chs.Lng", "Empty", ""},  // an empty attribute is a text, not a miss
      {"chs.Lng", "NoMsg", d},
      {"chs.Lng", "Missing", d},
      {"chs.Lng", "captionb", d},  // tags keep their case
      {"chs.Lng", "Dup", "first"},
      {"nested_first.Lng", "Dup", "deep but first"},
      {"chs.Lng", "", d},
      {"chs.Lng", "*", d},  // no wildcard: a key names one element
      {"chs.Lng", "two words", d},
      {"chs.Lng", "TdmBatch", d},  // the root holds no Msg
      {"bad.Lng", "LblB", d},
      {"notxml.Lng", "LblB", d},
      {"absent.Lng", "LblB", d},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.key);
    std::string out = "stale";
    // The default is passed as d, so each case expecting d is a miss. The empty key, "*", a key
    // with a space and the root name all miss.
    ReadLangMsg((dir_ / c.file).string(), c.key, d, out);
    EXPECT_EQ(out, c.want);
  }
}

// An installation with server and client folders and the registry file that names them.
class LangInstallTest : public TempDirTest {
 protected:
  // The registry points ServerPath and ClientPath at the fixture's folders. The working folder
  // becomes the current directory so that the bare-file fallback reads from cwd_.
  void SetUp() override {
    TempDirTest::SetUp();
    server_ = dir_ / "srv";
    client_ = dir_ / "cli";
    cwd_ = dir_ / "cwd";
    fs::create_directories(server_);
    fs::create_directories(client_);
    fs::create_directories(cwd_);
    WriteRegistry("[HKEY_LOCAL_MACHINE\\Software\\VLT\\Tessary]\n\"ServerPath\"=\"" +
                  server_.string() + "\"\n\"ClientPath\"=\"" + client_.string() + "\"\n");
    // The previous directory is saved before switching so that TearDown can restore it.
    old_cwd_ = fs::current_path();
    fs::current_path(cwd_);
  }
  void TearDown() override {
    // The old directory is restored before the base TearDown removes dir_, so the tree being
    // deleted is no longer the process's working directory.
    fs::current_path(old_cwd_);
    // Unsetting the variable keeps later tests from reading a registry file that has just been
    // deleted.
    unsetenv("TESSARY_REGISTRY");
    TempDirTest::TearDown();
  }
  // Overwrites the registry file and points TESSARY_REGISTRY at it, which lets a test replace the
  // configuration SetUp wrote.
  void WriteRegistry(const std::string& text) {
    WriteFile(dir_ / "registry.reg", text);
    setenv("TESSARY_REGISTRY", (dir_ / "registry.reg").c_str(), 1);
  }
  static void SetUICodePage(const fs::path& install, const char* ini, const char* code_page) {
    WriteFile(install / ini, std::string("[CodePage]\nUICodePage=") + code_page + "\n");
  }
  // Every lookup reads the TdmBatch section with "default" as the fallback.
  std::string Lookup(TDesignType type, const char* key) {
    std::string out = "stale";
    GetLangMsg(type, "TdmBatch", key, out, "default");
    return out;
  }

  fs::path server_, client_, cwd_, old_cwd_;
};

// The server maps 950 to CHT and the client maps 437 to ENG. GetLangDir joins the install path
// with backslashes and ends with one, so a package name can be appended directly.
TEST_F(LangInstallTest, LooksUpTheLanguageOfEachConfiguration) {
  SetUICodePage(server_, "TessaryS.ini", "950");
  SetUICodePage(client_, "TessaryC.ini", "437");
  WriteFile(server_ / "MultiLanguage/CHT/TdmBatch.Lng",
            Package("Big5", R"(<sNoValidInfo Msg="無符合的資訊!!"/>)"), 950);
  WriteFile(client_ / "MultiLanguage/ENG/TdmBatch.Lng",
            Package("UTF-8", R"(<sNoValidInfo Msg="No matching records!!"/>)"));

  EXPECT_EQ(GetLangDir(TDesignType::dtServer), server_.string() + "\\MultiLanguage\\CHT\\");
  EXPECT_EQ(GetLangDir(TDesignType::dtClient), client_.string() + "\\MultiLanguage\\ENG\\");
  EXPECT_EQ(Lookup(TDesignType::dtServer, "sNoValidInfo"), Ansi("無符合的資訊!!"));
  EXPECT_EQ(Lookup(TDesignType::dtClient, "sNoValidInfo"), "No matching records!!");
  // A key missing from a package that was found gives the default; the bare file in the current
  // directory is not consulted.
  EXPECT_EQ(Lookup(TDesignType::dtServer, "sNoAssignSQL"), "default");

  // The configuration is read anew on every call.
  SetUICodePage(server_, "TessaryS.ini", "437");
  // 437 maps to ENG, but the server has no ENG folder, so the directory comes back empty.
  EXPECT_EQ(GetLangDir(TDesignType::dtServer), "");
}

TEST_F(LangInstallTest, WithoutALanguageFolderTheBareFileInTheCurrentDirectoryIsRead) {
  WriteFile(cwd_ / "TdmBatch.Lng", Package("UTF-8", R"(<sNoValidInfo Msg="from cwd"/>)"));
  struct Case {
    const char* code_page;
    const char* why;
  };
  // Both an unmapped code page and a mapped one whose folder is absent give an empty directory,
  // which makes the bare file in the current directory the one read.
  const Case cases[] = {{"1252", "no language code"},
                        {"936", "folder configured but missing on disk"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    SetUICodePage(server_, "TessaryS.ini", c.code_page);
    EXPECT_EQ(GetLangDir(TDesignType::dtServer), "");
    EXPECT_EQ(Lookup(TDesignType::dtServer, "sNoValidInfo"), "from cwd");
    EXPECT_EQ(Lookup(TDesignType::dtServer, "sNoAssignSQL"), "default");
  }
  // With the bare file gone as well, the lookup falls through to the default.
  fs::remove(cwd_ / "TdmBatch.Lng");
  EXPECT_EQ(Lookup(TDesignType::dtServer, "sNoValidInfo"), "default");
}

TEST_F(LangInstallTest, AnUnmappedDriveIsNamedAndLookupsGiveTheDefault) {
  // This configuration names only ServerPath, on a drive letter with no mapping.
  WriteRegistry("[HKEY_LOCAL_MACHINE\\Software\\VLT\\Tessary]\n\"ServerPath\"=\"Q:\\\\Srv\"\n");
  // GetLangDir raises an Exception naming the drive and the Drives section, while GetLangMsg below
  // swallows that error and gives the default.
  EXPECT_THAT([] { GetLangDir(TDesignType::dtServer); },
              ThrowsMessage<Exception>(
                  AllOf(HasSubstr("no mapping for drive Q"), HasSubstr("Tessary\\Drives]"))));
  EXPECT_EQ(Lookup(TDesignType::dtServer, "sNoValidInfo"), "default");
}

TEST_F(LangInstallTest, AnUnreadableConfigurationGivesTheDefault) {
  // The section header lacks its closing bracket, so the registry file cannot be read.
  WriteRegistry("[HKEY_LOCAL_MACHINE\\Software\\VLT\\Tessary\n");
  EXPECT_THAT([] { GetLangDir(TDesignType::dtServer); },
              ThrowsMessage<Exception>(HasSubstr("registry")));
  EXPECT_EQ(Lookup(TDesignType::dtServer, "sNoValidInfo"), "default");
}

// The packages shipped with the system parse and hold every key of their section.
TEST(ShippedPackagesTest, HoldEveryKeyInEveryLanguage) {
  ASSERT_TRUE(kCodePageFixed);
  // Checks the packages in the share folder named by TESSARY_SHARE_DIR, not fixture files.
  const fs::path share = fs::path(TESSARY_SHARE_DIR) / "MultiLanguage";
  struct Section {
    const char* name;
    std::vector<std::pair<const char*, const char*>> keys;  // key, simplified-Chinese text
  };
  const Section sections[] = {
      {"TdmBatch",
       {{"sNoAssignSQL", "未指定SQL命令"},
        {"sNoValidInfo", "无符合的信息!!"},
        {"sNoEnoughPrams", "注意 !! Sql 参数值传不够 ....."},
        {"sRunCounterFailed", "无法启动后端柜台(Counter)"},
        {"sRunTransFailed", "无法启动后端审核员(TransManager)"},
        {"sRunValidFailed", "无法启动后端检查员(Validator)"},
        {"sRunModiTransFailed", "无法启动个案后端审核员(%s)"}}},
      {"TfrmStatus",
       {{"CaptionB", "批处理进度显示"},
        {"LblB", "批处理处理进度"},
        {"CaptionR", "报表作业进度显示"},
        {"LblR", "报表作业处理进度"},
        {"CaptionT", "审核作业进度显示"},
        {"LblT", "审核作业处理进度"},
        {"CaptionO", "作业进度显示"},
        {"LblO", "作业处理进度"}}},
  };
  // Every language and section file must parse. Each key must be found, non-empty and free of '?'.
  // The CHS text must equal the expected one, and "%s" must appear exactly when the
  // simplified-Chinese text has it.
  for (const char* lang : {"CHS", "CHT", "ENG"}) {
    for (const Section& section : sections) {
      const std::string file = (share / lang / (std::string(section.name) + ".Lng")).string();
      SCOPED_TRACE(file);
      const XmlDocument doc = LoadXMLFile(file);
      ASSERT_EQ(doc.ParseErrorCode(), 0) << doc.ParseErrorReason();
      for (const auto& [key, chs] : section.keys) {
        SCOPED_TRACE(key);
        std::string out;
        // The sentinel starts with a control character, so no shipped text can equal it and a miss
        // is told apart from a real value.
        ReadLangMsg(file, key, "\x01missing", out);
        EXPECT_NE(out, "\x01missing");
        EXPECT_FALSE(out.empty());
        EXPECT_EQ(out.find('?'), std::string::npos) << "a character the code page lacks";
        if (std::string_view(lang) == "CHS") {
          EXPECT_EQ(out, Ansi(chs));
        }
        // This keeps the format placeholder, as in sRunModiTransFailed, present in every
        // translation so that formatting the text still finds its argument.
        const bool wants_format = std::string_view(chs).find("%s") != std::string_view::npos;
        EXPECT_EQ(out.find("%s") != std::string::npos, wants_format);
      }
    }
  }
}

// A component with properties of the kinds that property paths reach.
enum class Alignment { kLeft, kRight, kCenter };
// The ordinals 0, 1 and 2 follow the order of Alignment, so Variant(1) reads back as
// taRightJustify.
constexpr Ident kAlignmentIdents[] = {{"taLeftJustify", 0}, {"taRightJustify", 1}, {"taCenter", 2}};
constexpr PropType kAlignmentType{"TAlignment", TypeKind::kEnumeration, kAlignmentIdents};

class TTestLabel : public TComponent {
 public:
  static const ClassInfo& StaticClass() {
    static const ClassInfo info{
        "TTestLabel",
        &TComponent::StaticClass(),
        {TextProp("Caption", &TTestLabel::caption),
         OrdinalProp("Color", ColorType(), &TTestLabel::color),
         OrdinalProp("Alignment", kAlignmentType, &TTestLabel::alignment),
         ObjectProp("Font", "TFont", &TTestLabel::font),
         ObjectProp("Items", "TStrings", &TTestLabel::items),
         ObjectProp<TTestLabel>("Popup", "TComponent", [](TTestLabel& l) { return l.popup; })}};
    return info;
  }
  const ClassInfo& Class() const override { return StaticClass(); }

  // These defaults are the values the failing cases expect to find unchanged after SetPropPath
  // returns false.
  std::string caption = "old";
  int32_t color = kClBtnFace;
  Alignment alignment = Alignment::kLeft;
  TFont font;
  TStrings items;
  TComponent* popup = nullptr;
};

TEST(SetPropPathTest, AssignsAlongThePath) {
  struct Case {
    const char* path;
    Variant value;
    bool ok;
    const char* prop;  // the property to read back, on the label or its font ("Font.")
    const char* want;
  };
  // Property names match without case ("font.name"). Ordinal, set and enumeration texts are
  // trimmed, while Caption keeps its padding. A number becomes its text, and an unknown last
  // property still returns true.
  const Case cases[] = {
      {"Font.Name", Variant("Tahoma"), true, "Font.Name", "Tahoma"},
      {"font.name", Variant("Tahoma"), true, "Font.Name", "Tahoma"},
      {"Color", Variant("clRed"), true, "Color", "255"},
      {"Color", Variant("128"), true, "Color", "128"},
      {"Font.Charset", Variant(134), true, "Font.Charset", "134"},
      {"Font.Charset", Variant("GB2312_CHARSET"), true, "Font.Charset", "134"},
      {"Font.Style", Variant(" [fsBold, fsItalic] "), true, "Font.Style", "[fsBold,fsItalic]"},
      {"Alignment", Variant(" taCenter "), true, "Alignment", "taCenter"},
      {"Alignment", Variant(1), true, "Alignment", "taRightJustify"},
      {"Caption", Variant(" padded "), true, "Caption", " padded "},
      {"Caption", Variant(3.5), true, "Caption", "3.5"},
      {"NoSuchProp", Variant("x"), true, "Caption", "old"},  // nothing to do counts as done
      // Failures leave the property as it was.
      {"Color", Variant("clPlaid"), false, "Color", "-2147483633"},
      {"Alignment", Variant("taNowhere"), false, "Alignment", "taLeftJustify"},
      {"Font.Height", Variant("tall"), false, "Font.Height", "-11"},
      {"Font", Variant("Tahoma"), false, "Font.Name", "MS Sans Serif"},
      {"Items", Variant("a"), false, "Caption", "old"},
      {"NoSuch.Name", Variant("x"), false, "Caption", "old"},
      {"Caption.Text", Variant("x"), false, "Caption", "old"},
      {"Popup.Name", Variant("x"), false, "Caption", "old"},  // holds no object
      {"Caption", Variant::ArrayOf({Variant(1)}), false, "Caption", "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // A fresh label for each case lets every failure be checked against the defaults.
    TTestLabel label;
    EXPECT_EQ(SetPropPath(&label, c.path, c.value), c.ok);
    const std::string_view prop = c.prop;
    // A "Font." prefix is five characters; stripping it gives the name read from the label's font
    // object.
    const Variant got = prop.starts_with("Font.") ? GetPropValue(label.font, prop.substr(5))
                                                  : GetPropValue(label, prop);
    EXPECT_EQ(got.ToText(), c.want);
  }
  // A null component makes SetPropPath return false.
  EXPECT_FALSE(SetPropPath(nullptr, "Caption", Variant("x")));
}

TEST(SetPropPathTest, GetClassPropGivesHeldObjectsOnly) {
  TTestLabel label;
  // Property names match without case here too. Only object-typed properties give a pointer; text
  // properties and unknown names give nullptr.
  EXPECT_EQ(GetClassProp(&label, "font"), &label.font);
  EXPECT_EQ(GetClassProp(&label, "Items"), &label.items);
  EXPECT_EQ(GetClassProp(&label, "Popup"), nullptr);
  EXPECT_EQ(GetClassProp(&label, "Caption"), nullptr);
  EXPECT_EQ(GetClassProp(&label, "Nope"), nullptr);
  EXPECT_EQ(GetClassProp(nullptr, "Font"), nullptr);
  TComponent menu;
  label.popup = &menu;
  // Once popup holds an object, the path walks through the pointer and renames that object.
  EXPECT_TRUE(SetPropPath(&label, "Popup.Name", Variant("pm1")));
  EXPECT_EQ(menu.Name(), "pm1");
}

}  // namespace
}  // namespace tessary
