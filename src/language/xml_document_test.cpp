/*
 * Tests XmlDocument, XmlNode, IsXmlName and LoadXMLFile. Each fixture test writes files into a
 * per-process temporary folder, re-encoded into a code page when asked, then loads them and checks
 * names, texts, selections and error reports. Expected texts go through Ansi because results come
 * back in the system code page, which is pinned to 936.
 */
#include "language/xml_document.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "platform/codepage.h"

namespace tessary {
namespace {

using ::testing::HasSubstr;

// Texts come back in the system code page, read once per process: fix it to 936.
const bool kCodePageFixed = setenv("TESSARY_CODEPAGE", "936", 1) == 0;

class XmlDocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kCodePageFixed);
    // Named by process id only, so every test in a process uses the same folder; TearDown removes
    // it after each test.
    dir_ = std::filesystem::temp_directory_path() /
           ("xml_document_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Writes the UTF-8 text in the given code page (0: as it is) and returns the file's path.
  std::string Write(const std::string& name, const std::string& utf8, int code_page = 0) {
    const auto path = dir_ / name;
    // With code_page 0 the UTF-8 text is written unchanged.
    std::ofstream(path, std::ios::binary)
        << (code_page == 0 ? utf8 : Utf8ToCodePage(utf8, code_page));
    return path.string();
  }

  std::filesystem::path dir_;
};

TEST_F(XmlDocumentTest, SelectsElementsAndAttributes) {
  const XmlDocument doc = XmlDocument::LoadFile(Write("a.xml", R"(<?xml version="1.0"?>
<TfrmStatus Caption="Root">
  <Panel><Label1 Caption="Deep" Font.Name="Tahoma" Items_2="x"/></Panel>
  <Label1 Caption="Second"/>
  <CaptionB Msg=""/>
</TfrmStatus>)"));
  ASSERT_EQ(doc.ParseErrorCode(), 0) << doc.ParseErrorReason();
  const XmlNode root = doc.DocumentElement();
  EXPECT_EQ(root.Type(), XmlNodeType::kElement);
  EXPECT_EQ(root.Name(), "TfrmStatus");
  EXPECT_EQ(root.Attribute("Caption").Text(), "Root");

  const XmlNode label = root.SelectSingleNode("//Label1");  // first in document order
  ASSERT_TRUE(label);
  // Dotted and underscored names such as Font.Name and Items_2 count as ordinary attributes.
  EXPECT_EQ(label.AttributeCount(), 3);
  EXPECT_EQ(label.Attribute(0).Name(), "Caption");
  EXPECT_EQ(label.Attribute(0).Text(), "Deep");
  EXPECT_EQ(label.Attribute(1).Name(), "Font.Name");
  EXPECT_EQ(label.Attribute(2).Type(), XmlNodeType::kAttribute);
  // Both an index past the last attribute and a negative index give no node.
  EXPECT_FALSE(label.Attribute(3));
  EXPECT_FALSE(label.Attribute(-1));
  EXPECT_EQ(label.Attribute("Items_2").Text(), "x");
  EXPECT_FALSE(label.Attribute("items_2"));  // XML names keep their case

  const XmlNode msg = doc.SelectSingleNode("//CaptionB/@Msg");
  ASSERT_TRUE(msg);
  EXPECT_EQ(msg.Type(), XmlNodeType::kAttribute);
  EXPECT_EQ(msg.Name(), "Msg");
  // An attribute with an empty value is still a node; it just reads as "".
  EXPECT_EQ(msg.Text(), "");
  // Attribute nodes have no attributes of their own.
  EXPECT_EQ(msg.AttributeCount(), 0);

  EXPECT_FALSE(doc.SelectSingleNode("//Nothing"));
  // Neither Label1 element has a Msg attribute.
  EXPECT_FALSE(doc.SelectSingleNode("//Label1/@Msg"));
  EXPECT_FALSE(doc.SelectSingleNode("//[bad"));  // not XPath: no node, no exception
  EXPECT_FALSE(XmlNode().SelectSingleNode("//Label1"));
  EXPECT_EQ(XmlNode().Type(), XmlNodeType::kNone);
  EXPECT_EQ(XmlNode().Text(), "");
}

TEST_F(XmlDocumentTest, ReadsDeclaredEncodingsIntoTheSystemCodePage) {
  struct Case {
    const char* encoding;
    int code_page;  // the file's bytes
    const char* text;
  };
  const Case cases[] = {
      {"GB2312", 936, "批处理进度显示"},
      // 镕 is beyond strict GB2312 but in the code page.
      {"GB2312", 936, "朱镕基"},
      {"GBK", 936, "作业处理进度"},
      {"Big5", 950, "批處理進度顯示"},
      {"UTF-8", 0, "审核作业"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoding + std::string(" ") + c.text);
    const std::string xml = std::string("<?xml version=\"1.0\" encoding=\"") + c.encoding +
                            "\"?>\n<R><" + c.text + " Msg=\"" + c.text + "\"/></R>";
    // Each case overwrites the same file.
    const XmlDocument doc = XmlDocument::LoadFile(Write("enc.xml", xml, c.code_page));
    ASSERT_EQ(doc.ParseErrorCode(), 0) << doc.ParseErrorReason();
    // The expression itself is passed in the system code page, so the element name goes through
    // Ansi as well.
    const XmlNode node = doc.SelectSingleNode("//" + Ansi(c.text) + "/@Msg");
    ASSERT_TRUE(node);
    EXPECT_EQ(node.Text(), Ansi(c.text));
    // The root R has no attributes, so Attribute(0) is no node and its name is "".
    EXPECT_EQ(doc.DocumentElement().Attribute(0).Name(), "");
  }
}

TEST_F(XmlDocumentTest, ReportsParseErrorsWithoutARoot) {
  struct Case {
    const char* name;
    const char* content;  // nullptr: no file
    const char* reason;
  };
  const Case cases[] = {
      {"malformed.xml", "<R>\n<a>\n</b></R>", "line 3"},
      {"empty.xml", "", "cannot parse"},
      {"wrong_encoding.xml", "<?xml version=\"1.0\" encoding=\"NoSuchCode\"?><R/>", "cannot parse"},
      {"missing.xml", nullptr, "No such file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path =
        c.content != nullptr ? Write(c.name, c.content) : (dir_ / c.name).string();
    const XmlDocument doc = XmlDocument::LoadFile(path);
    EXPECT_NE(doc.ParseErrorCode(), 0);
    EXPECT_THAT(doc.ParseErrorReason(), HasSubstr(c.reason));
    // Every failure reason names the file it was about.
    EXPECT_THAT(doc.ParseErrorReason(), HasSubstr(c.name));
    EXPECT_FALSE(doc.DocumentElement());
    EXPECT_FALSE(doc.SelectSingleNode("//R"));
  }
}

TEST(XmlNameTest, TellsNamesFromOtherTexts) {
  // Dots, underscores, hyphens and a leading underscore are all allowed in names.
  for (const char* name : {"CaptionB", "Items_2", "Font.Name", "_x", "a-b"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(IsXmlName(name));
  }
  EXPECT_TRUE(IsXmlName(Ansi("标签")));
  // The empty text, a space, a leading digit and XPath punctuation are all rejected.
  for (const char* other : {"", "a b", "*", "1a", "a/b", "@Msg", "a[1]"}) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(IsXmlName(other));
  }
}

TEST_F(XmlDocumentTest, LoadXMLFileTakesStoredPathsAndMoves) {
  Write("b.xml", "<R><K Msg=\"v\"/></R>");
  // A stored path using a backslash separator still reaches the file written above.
  XmlDocument doc = LoadXMLFile((dir_.string() + "\\b.xml"));
  ASSERT_EQ(doc.ParseErrorCode(), 0) << doc.ParseErrorReason();
  XmlDocument moved = std::move(doc);
  EXPECT_EQ(moved.SelectSingleNode("//K/@Msg").Text(), "v");
  // The moved-from document no longer holds a tree.
  EXPECT_EQ(doc.get(), nullptr);  // NOLINT(bugprone-use-after-move)

  // The registry file does not exist, so the Q: drive cannot be mapped and loading fails with the
  // path text as given.
  setenv("TESSARY_REGISTRY", (dir_ / "none.reg").c_str(), 1);
  const XmlDocument unmapped = LoadXMLFile("Q:\\x\\b.xml");
  unsetenv("TESSARY_REGISTRY");
  EXPECT_NE(unmapped.ParseErrorCode(), 0);
  EXPECT_THAT(unmapped.ParseErrorReason(), HasSubstr("cannot open Q:\\x\\b.xml"));
}

}  // namespace
}  // namespace tessary
