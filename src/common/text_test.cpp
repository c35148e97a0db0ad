/*
 * Table-driven GoogleTest cases for the text helpers, each row run under SCOPED_TRACE so that a
 * failure names its input. The first test asserts that the code page override took effect, and the
 * expectations about double-byte texts rely on code page 936. The rows cover the edge cases the
 * helpers promise. These are empty texts and separators, empty fields and field numbers out of
 * range. They also include replacements that contain or rebuild the searched text, and double-byte
 * characters whose trail byte equals an ASCII letter.
 */
#include "common/text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>

#include "platform/codepage.h"

namespace tessary {
namespace {

// Case folding depends on the system code page, read once per process: fix it to 936 before
// any test runs.
const bool kCodePageFixed = setenv("TESSARY_CODEPAGE", "936", 1) == 0;

TEST(TextTest, TrimsBlanksAndControlCharacters) {
  // Only this test checks the setenv result; a failure stops this test, while the other tests
  // still run.
  ASSERT_TRUE(kCodePageFixed);
  struct Case {
    std::string_view in, both, left, right;
  };
  const Case cases[] = {
      {"  a b \t\r\n", "a b", "a b \t\r\n", "  a b"},
      {"\x01x\x1f", "x", "x\x1f", "\x01x"},
      {" \t ", "", "", ""},
      {"", "", "", ""},
      {"\xb0\xa1 ", "\xb0\xa1", "\xb0\xa1 ", "\xb0\xa1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Trim(c.in), c.both);
    EXPECT_EQ(TrimLeft(c.in), c.left);
    EXPECT_EQ(TrimRight(c.in), c.right);
  }
}

TEST(TextTest, FoldsAsciiCaseOnlyAndLeavesDoubleByteCharactersAlone) {
  EXPECT_EQ(UpperCase("Batch b1_z"), "BATCH B1_Z");
  EXPECT_EQ(LowerCase("MiXeD"), "mixed");
  // 0x81 0x61 is one double-byte character whose second byte is the code of 'a'.
  EXPECT_EQ(UpperCase("\x81\x61x"), "\x81\x61X");
  EXPECT_EQ(LowerCase("\x81\x41X"), "\x81\x41x");
  // Folding leaves the trail bytes 0x61 and 0x41 as they are, so the two characters stay distinct.
  EXPECT_FALSE(SameText("\x81\x61", "\x81\x41"));
  EXPECT_TRUE(SameText("CaptionB", "captionb"));
  // The lengths differ, so SameText answers before any folding takes place.
  EXPECT_FALSE(SameText("Caption", "Captions"));
  EXPECT_LT(CompareText("abc", "ABD"), 0);
  EXPECT_GT(CompareText("b", "A"), 0);
  EXPECT_EQ(CompareText("TdmBatch", "TDMBATCH"), 0);

  // TextLess is transparent and case-blind, so the lookup by "LABEL1" finds the key stored as
  // "Label1".
  std::map<std::string, int, TextLess> by_name{{"Label1", 1}};
  EXPECT_EQ(by_name.count("LABEL1"), 1u);
}

TEST(TextTest, QuotesWithDoubledQuotes) {
  EXPECT_EQ(QuotedStr("O'Neil"), "'O''Neil'");
  EXPECT_EQ(QuotedStr(""), "''");
  // Each of the two inner quotes is doubled and the result is wrapped in quotes: six quotes in
  // all.
  EXPECT_EQ(QuotedStr("''"), "''''''");
}

TEST(TextTest, CutFirstSplitsAtTheFirstSeparator) {
  struct Case {
    std::string_view text, separator, head, rest;
  };
  const Case cases[] = {
      {"UPDATE ACRTA SET X=1", " ", "UPDATE", "ACRTA SET X=1"},
      {"A01##2026##x", "##", "A01", "2026##x"},
      {"##x", "##", "", "x"},
      {"x##", "##", "x", ""},
      {"no separator", "#", "no separator", ""},
      {"abc", "", "abc", ""},
      {"", " ", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + std::string(c.separator));
    std::string text(c.text);
    EXPECT_EQ(CutFirst(text, c.separator), c.head);
    EXPECT_EQ(text, c.rest);
  }
}

TEST(TextTest, GetFieldAndCountFields) {
  struct Case {
    std::string_view text, separator;
    int field;
    std::string_view want;
  };
  const Case cases[] = {
      {"A,B,,D", ",", 1, "A"}, {"A,B,,D", ",", 2, "B"}, {"A,B,,D", ",", 3, ""},
      {"A,B,,D", ",", 4, "D"}, {"A,B,,D", ",", 5, ""},  {"A,B,,D", ",", 0, ""},
      {"A,B,,D", ",", -1, ""}, {"a::b", "::", 2, "b"},  {"abc", "", 1, "abc"},
      {"abc", "", 2, ""},      {"", ",", 1, ""},        {",", ",", 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " field " + std::to_string(c.field));
    EXPECT_EQ(GetField(c.text, c.separator, c.field), c.want);
  }
  EXPECT_EQ(CountFields("", ","), 0);
  EXPECT_EQ(CountFields("A", ","), 1);
  EXPECT_EQ(CountFields("A,B,,D", ","), 4);
  EXPECT_EQ(CountFields(",", ","), 2);
  // "a::b::" holds two separators, so the empty text after the last one counts as a third field.
  EXPECT_EQ(CountFields("a::b::", "::"), 3);
  EXPECT_EQ(CountFields("abc", ""), 1);
}

TEST(TextTest, ReplaceAll) {
  struct Case {
    std::string_view text, search, replacement;
    bool trim;
    std::string_view want;
  };
  const Case cases[] = {
      {"select * from $$ACRTA, $$ACRTB", "$$", "DB1.dbo.", false,
       "select * from DB1.dbo.ACRTA, DB1.dbo.ACRTB"},
      {"abc abc", "abc", "ABC", false, "abc abc"},  // differs only in case: nothing happens
      {" $$X ", "$$", "", true, "X"},
      {" $$X ", "$$", "", false, " X "},
      {" abc ", "abc", "ABC", true, " abc "},   // returned as it was, not trimmed
      {"$$$", "$$", "$", false, "$"},           // occurrences formed by a replacement count
      {"aXXb", "XX", "[XX]", false, "a[XX]b"},  // a replacement holding the search ends
      {"XXXX", "X", "XX", false, "XXXXXXXX"},
      {"abc", "", "z", false, "abc"},
      {"", "$$", "x", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ReplaceAll(c.text, c.search, c.replacement, c.trim), c.want);
  }
}

TEST(TextTest, EscapeHtml) {
  struct Case {
    std::string_view text;
    bool quotes;
    std::string_view want;
  };
  const Case cases[] = {
      {"a < b && c > 'd' \"e\"", false, "a &lt; b &amp;&amp; c &gt; 'd' \"e\""},
      {"a < b && c > 'd' \"e\"", true, "a &lt; b &amp;&amp; c &gt; &#39;d&#39; &quot;e&quot;"},
      {"&amp;", false, "&amp;amp;"},
      {"", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(EscapeHtml(c.text, c.quotes), c.want);
  }
  // A Chinese text of the system code page goes through byte for byte.
  const std::string chinese = Ansi("客户<甲>");
  EXPECT_EQ(EscapeHtml(chinese, true), Ansi("客户&lt;甲&gt;"));
}

}  // namespace
}  // namespace tessary
