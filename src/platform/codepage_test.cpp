#include "platform/codepage.h"

#include <gtest/gtest.h>

namespace tessary {
namespace {

TEST(CodePageTest, RoundTripsChineseTextThroughGbAndBig5) {
  const std::string text = "未指定SQL命令";
  const std::string gb = Utf8ToCodePage(text, 936);
  EXPECT_EQ(gb.size(), 5u * 2 + 3);  // five double-byte characters and "SQL"
  EXPECT_EQ(CodePageToUtf8(gb, 936), text);
  const std::string trad = "無符合的資料";
  EXPECT_EQ(CodePageToUtf8(Utf8ToCodePage(trad, 950), 950), trad);
  EXPECT_EQ(CodePageToUtf16(gb, 936), u"未指定SQL命令");
  EXPECT_EQ(Utf16ToUtf8(u"批处理"), "批处理");
}

TEST(CodePageTest, UnrepresentableAndMalformedBytesBecomeQuestionMarks) {
  EXPECT_EQ(Utf8ToCodePage("a未b", 437), "a?b");
  EXPECT_EQ(CodePageToUtf8("a\x81", 936), "a?");
  EXPECT_EQ(Utf8ToCodePage("plain", 936), "plain");
}

}  // namespace
}  // namespace tessary
