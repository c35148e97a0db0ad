// The conversion library as the converter uses it: loaded from its file, entry points by name.

#include "libs/vllanguage/vllanguage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/codepage.h"
#include "platform/dynamic_library.h"

namespace tessary {
namespace {

class VllanguageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { library_.emplace(DynamicLibrary::Open(VLLANGUAGE_FILE)); }
  static void TearDownTestSuite() { library_.reset(); }

  // Calls an entry point on bytes; the result as bytes.
  static std::string Call(const char* entry, std::string_view source) {
    auto* convert = library_->Function<VlConvertProc*>(entry);
    EXPECT_NE(convert, nullptr) << entry;
    if (convert == nullptr) return {};
    VlText result{nullptr, 0};
    convert(source.data(), source.size(), &result);
    std::string out(result.data == nullptr ? "" : result.data, result.size);
    std::free(result.data);
    return out;
  }
  static std::string ToBig5(std::string_view gb_utf8) {
    return CodePageToUtf8(Call("GBtoBIG5", Utf8ToCodePage(gb_utf8, 936)), 950);
  }
  static std::string ToGb(std::string_view big5_utf8) {
    return CodePageToUtf8(Call("BIG5toGB", Utf8ToCodePage(big5_utf8, 950)), 936);
  }

  static std::optional<DynamicLibrary> library_;
};
std::optional<DynamicLibrary> VllanguageTest::library_;

TEST_F(VllanguageTest, ConvertsBetweenSimplifiedGbAndTraditionalBig5) {
  struct Case {
    std::string_view gb, big5;
  };
  const Case cases[] = {
      {"批处理处理进度", "批處理處理進度"},
      {"批处理进度显示", "批處理進度顯示"},
      {"审核作业进度显示", "審核作業進度顯示"},
      {"为什么说这里着急众人", "為什麼說這裡著急眾人"},  // forms Big5 holds
      {"无法启动后端柜台(Counter)", "無法啟動後端櫃檯(Counter)"},
      {"Commits: 5 Records", "Commits: 5 Records"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gb);
    EXPECT_EQ(ToBig5(c.gb), c.big5);
    EXPECT_EQ(ToGb(c.big5), c.gb);
  }
}

TEST_F(VllanguageTest, BytesOrCharactersThatDoNotFitBecomeQuestionMarksAndTheRestIsKept) {
  const std::string gb = Utf8ToCodePage("批处理", 936);
  // A byte that no GB character starts with, and a lead byte cut off at the end.
  EXPECT_EQ(CodePageToUtf8(Call("GBtoBIG5", "A\xFF" + gb + "B" + gb.substr(0, 1)), 950),
            "A?批處理B?");
  EXPECT_EQ(CodePageToUtf8(Call("BIG5toGB",
                                "\xFF"
                                "x"
                                "\xA4"),
                           936),
            "?x?");
  // Characters GB holds and Big5 does not.
  EXPECT_EQ(ToBig5("拼音ā与ぁЖ"), "拼音?與??");
}

TEST_F(VllanguageTest, ZeroBytesPassThroughAndTheTextAroundThemIsConverted) {
  using namespace std::string_literals;
  struct Case {
    std::string gb, big5;  // UTF-8
  };
  const Case cases[] = {
      {"批\0处理abc"s, "批\0處理abc"s},
      {"\0批处理\0\0进度\0"s, "\0批處理\0\0進度\0"s},
      {"a\0b"s, "a\0b"s},
      {"\0"s, "\0"s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gb);
    EXPECT_EQ(ToBig5(c.gb), c.big5);
    EXPECT_EQ(ToGb(c.big5), c.gb);
  }
}

TEST_F(VllanguageTest, ReplacesTheResultItHoldsAndExportsTheOtherEntriesAsNoOps) {
  auto* convert = library_->Function<VlConvertProc*>("GBtoBIG5");
  ASSERT_NE(convert, nullptr);
  VlText result{static_cast<char*>(std::malloc(8)), 8};  // released by the call
  convert(nullptr, 0, &result);
  EXPECT_EQ(result.size, 0u);
  std::free(result.data);
  convert("x", 1, nullptr);  // nowhere to put it: nothing happens
  for (const char* name : {"GetBIG5Data", "GetGBData", "SaveOrder"}) {
    SCOPED_TRACE(name);
    auto* no_op = library_->Function<VlNoOpProc*>(name);
    ASSERT_NE(no_op, nullptr);
    no_op();
  }
}

}  // namespace
}  // namespace tessary
