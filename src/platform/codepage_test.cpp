/*
 * Tests the conversions between UTF-8, UTF-16 and the code pages 936, 950 and 437, and how the
 * code page is read from the locale and the environment. For 936 and 950, Utf8ToCodePage first
 * tries a per-thread table that iconv fills one character at a time, and it falls back to
 * converting the whole text with iconv when the table declines the text; the cases reach both
 * paths. The locale tests change LC_ALL, LC_MESSAGES, LANG and the process LC_CTYPE, and they put
 * them back at their ends. IconvCharacter and Utf8Of build the expected bytes without going
 * through the code under test.
 */
#include "platform/codepage.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <stdlib.h>

#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>

namespace tessary {
namespace {

TEST(CodePageTest, RoundTripsChineseTextThroughGbAndBig5) {
  const std::string text = "未指定SQL命令";
  const std::string gb = Utf8ToCodePage(text, 936);
  EXPECT_EQ(gb.size(), 5u * 2 + 3);  // five double-byte characters and "SQL"
  EXPECT_EQ(CodePageToUtf8(gb, 936), text);
  const std::string trad = "無符合的資料";
  EXPECT_EQ(CodePageToUtf8(Utf8ToCodePage(trad, 950), 950), trad);
  // CodePageToUtf16 uses neither the table nor the UTF-8 converters: it goes through the cached
  // Convert to UTF-16LE and pairs the bytes into units.
  EXPECT_EQ(CodePageToUtf16(gb, 936), u"未指定SQL命令");
  EXPECT_EQ(Utf16ToUtf8(u"批处理"), "批处理");
}

TEST(CodePageTest, ALoneHalfOfASurrogatePairIsOneQuestionMark) {
  struct Case {
    std::u16string in;
    std::string_view want;
  };
  const Case kCases[] = {
      {{u'A', 0xD800, u'B', u'C'}, "A?BC"},           // high half, then a letter
      {{u'A', 0xDC00, u'B'}, "A?B"},                  // low half on its own
      {{u'A', 0xD800}, "A?"},                         // high half at the end
      {{0xDC00, 0xD800, u'x'}, "??x"},                // two halves in the wrong order
      {{0xD83D, 0xDE00, u'!'}, "\xF0\x9F\x98\x80!"},  // a pair: one character beyond the plane
      {{0x00E9, 0x4E2D}, "\xC3\xA9\xE4\xB8\xAD"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(Utf16ToUtf8(c.in), c.want);
  }
  // Read as little-endian units this is 0x0041, 0xD800, 0x0042, and the odd 'x' is dropped; the
  // high half is followed by B rather than a low half, so it becomes one '?'.
  constexpr char kLittleEndian[] = {'A', 0, 0, '\xD8', 'B', 0, 'x'};  // the odd last byte is left
  EXPECT_EQ(Utf16LeToUtf8(std::string_view(kLittleEndian, sizeof kLittleEndian)), "A?B");
}

TEST(CodePageTest, ReplacedCharactersAreCounted) {
  struct Case {
    std::string_view in;
    int code_page;
    std::string_view want;
    size_t replaced;
  };
  // "plain" returns early as ASCII; 437 has no table, so iconv's loop counts its '?'; the coffee
  // cup and the two Korean characters are counted by the table as unmappable entries; the last two
  // cases make the table return nullopt, and iconv counts them instead.
  const Case kCases[] = {
      {"plain", 936, "plain", 0},
      {"a\u672Ab", 437, "a?b", 1},
      {"Caf\xC3\xA9 \xE2\x98\x95 \xED\x95\x9C\xEA\xB5\xAD Ltd", 936, "Caf\xA8\xA6 ? ?? Ltd", 3},
      {"\xF0\x9F\x98\x80", 936, "?", 1},  // beyond the plane: through iconv
      {"x\xFFy", 950, "x?y", 1},          // a malformed byte
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.want);
    size_t replaced = 0;
    EXPECT_EQ(Utf8ToCodePage(c.in, c.code_page, replaced), c.want);
    EXPECT_EQ(replaced, c.replaced);
  }
}

TEST(CodePageTest, TheLocalesCodesetIsReadWithoutChangingTheProcessLocale) {
  // setlocale returns static storage that later calls may overwrite, so the name is copied before
  // it is changed.
  const std::string before = std::setlocale(LC_ALL, nullptr);
  // With the process LC_CTYPE set here, the check below shows whether CodePageFromLocale touched
  // it; newlocale with "" reads LC_ALL from the environment.
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  const char* saved = std::getenv("LC_ALL");
  const std::string saved_value = saved ? saved : "";
  struct Case {
    const char* locale;
    int want;
  };
  // The unknown name makes newlocale fail, which returns 437 early; "C" has a codeset that starts
  // with neither GB nor BIG5 and is not UTF-8.
  for (const Case& c : {Case{"C.UTF-8", 936}, Case{"C", 437}, Case{"no_SUCH.locale", 437}}) {
    SCOPED_TRACE(c.locale);
    setenv("LC_ALL", c.locale, 1);
    EXPECT_EQ(CodePageFromLocale(), c.want);
    // The host's locale stays as it set it.
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C.UTF-8");
  }
  if (saved) {
    setenv("LC_ALL", saved_value.c_str(), 1);
  } else {
    unsetenv("LC_ALL");
  }
  std::setlocale(LC_ALL, before.c_str());
}

TEST(CodePageTest, TheMessageLocaleNamesTheInterfaceLanguage) {
  struct Case {
    const char* locale;
    int want;
  };
  constexpr Case kCases[] = {
      {"zh_CN.UTF-8", 936}, {"zh_SG", 936},       {"zh", 936},
      {"zh_TW.Big5", 950},  {"zh_HK.UTF-8", 950}, {"zh_MO", 950},
      {"en_US.UTF-8", 437}, {"de_DE@euro", 437},  {"C", 0},
      {"C.UTF-8", 0},       {"POSIX", 0},         {"", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.locale);
    EXPECT_EQ(LanguageCodePage(c.locale), c.want);
  }
  // LC_ALL wins over LC_MESSAGES, which wins over LANG.
  const auto saved = [](const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  // Saved so that later tests see the environment as it was.
  const auto all = saved("LC_ALL"), messages = saved("LC_MESSAGES"), lang = saved("LANG");
  unsetenv("LC_ALL");
  setenv("LC_MESSAGES", "zh_TW.UTF-8", 1);
  setenv("LANG", "en_US.UTF-8", 1);
  // With LC_ALL unset, LC_MESSAGES (zh_TW, 950) is found before LANG (en_US, 437).
  EXPECT_EQ(LanguageCodePageFromLocale(), 950);
  setenv("LC_ALL", "en_GB.UTF-8", 1);
  EXPECT_EQ(LanguageCodePageFromLocale(), 437);
  for (const auto& [name, value] :
       {std::pair{"LC_ALL", all}, {"LC_MESSAGES", messages}, {"LANG", lang}}) {
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
}

TEST(CodePageTest, UnrepresentableAndMalformedBytesBecomeQuestionMarks) {
  EXPECT_EQ(Utf8ToCodePage("a未b", 437), "a?b");
  // 0x81 is a GB lead byte with no byte after it; iconv reports the cut-off input and one '?' is
  // written.
  EXPECT_EQ(CodePageToUtf8("a\x81", 936), "a?");
  EXPECT_EQ(Utf8ToCodePage("plain", 936), "plain");
}

// One character through iconv on its own; nullopt when the code page cannot hold it.
std::optional<std::string> IconvCharacter(const std::string& utf8, const char* to) {
  // A fresh descriptor on each call, not the per-thread cached one, so the expectation shares no
  // converter state with the code under test.
  iconv_t cd = iconv_open(to, "UTF-8");
  char buffer[16];
  char* src = const_cast<char*>(utf8.data());
  size_t src_left = utf8.size();
  char* dst = buffer;
  size_t dst_left = sizeof buffer;
  // A character the target lacks makes iconv fail, and the caller turns the nullopt into "?".
  const bool ok = iconv(cd, &src, &src_left, &dst, &dst_left) != static_cast<size_t>(-1);
  iconv_close(cd);
  if (!ok) return std::nullopt;
  return std::string(buffer, sizeof buffer - dst_left);
}

// Encodes code points up to U+FFFF only; for example, U+672A gives 0xE0|6 = E6, 0x80|0x1C = 9C and
// 0x80|0x2A = AA.
std::string Utf8Of(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

TEST(CodePageTest, EveryCharacterOfTheBasicPlaneConvertsAsIconvConvertsIt) {
  for (const auto& [code_page, name] : {std::pair{936, "CP936"}, std::pair{950, "BIG5"}}) {
    SCOPED_TRACE(code_page);
    std::string text, want;
    for (char32_t c = 0x20; c <= 0xFFFF; ++c) {
      if (c >= 0xD800 && c <= 0xDFFF) continue;  // surrogates are no characters
      const std::string utf8 = Utf8Of(c);
      text += utf8 + "a";
      want += IconvCharacter(utf8, name).value_or("?") + "a";
    }
    // Twice: first finding each character's bytes, then reusing them.
    EXPECT_EQ(Utf8ToCodePage(text, code_page), want);
    EXPECT_EQ(Utf8ToCodePage(text, code_page), want);
  }
}

TEST(CodePageTest, MalformedUtf8AndCharactersBeyondTheBasicPlaneBecomeQuestionMarks) {
  struct Case {
    std::string in;
    std::string gb, big5;
  };
  const Case cases[] = {
      {"a\xE6\x9C\xAA", "a\xCE\xB4", "a\xA5\xBC"},
      {"a\xE6\x9C", "a?", "a?"},                       // cut short
      {"\xE6\x9C\xAA\xC2", "\xCE\xB4?", "\xA5\xBC?"},  // cut short at the end
      {"\xE6", "?", "?"},
      {"x\xC0\xAFy", "x?y", "x?y"},          // overlong
      {"\xE0\x80\xAFy", "?y", "?y"},         // overlong
      {"\xED\xA0\x80z", "?z", "?z"},         // surrogate
      {"\xF0\x9F\x98\x80!", "?!", "?!"},     // beyond U+FFFF
      {"\x80\x80", "??", "??"},              // stray continuation bytes
      {"\xE2\x82\xAC", "\x80", "\xA3\xE1"},  // euro sign
      {"\xC2\xA0", "?", "?"},                // no-break space: not held
      // A sequence cut short by a character that starts anew: one "?", the character kept.
      {"\xE6\x89\xB9\xF0"
       "abc",
       "\xC5\xFA?abc", "\xA7\xE5?abc"},
      {"a\xC3(b", "a?(b", "a?(b"},
      {"\xE6\x9C\xE6\x9C\xAA", "?\xCE\xB4", "?\xA5\xBC"},
      {"\xF0\x9F\x98"
       "a\xFF"
       "b",
       "?a?b", "?a?b"},
  };
  // Trace of "\xE6\x9C\xE6\x9C\xAA": the table rejects E6 9C because E6 follows it, so iconv takes
  // the whole text; Utf8Skip passes over E6 9C, which is two bytes of the three announced, and
  // writes one '?'; E6 9C AA then converts normally. In the same way, F0 9F 98 stops at 'a' and
  // gives one '?'.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.in));
    EXPECT_EQ(Utf8ToCodePage(c.in, 936), c.gb);
    EXPECT_EQ(Utf8ToCodePage(c.in, 950), c.big5);
  }
}

}  // namespace
}  // namespace tessary
