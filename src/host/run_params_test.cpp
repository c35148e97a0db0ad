/*
 * Tests the run-parameter conversions: JSON to Variant types and the nesting limit, option-pair
 * parsing, the three shapes of option values, and the array layout BuildParams produces.
 */
#include "host/run_params.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/exception.h"

namespace tessary::host {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

TEST(RunParamsTest, JsonMapsOntoVariants) {
  const Variant v =
      VariantFromJson(R"(["Q1", 7, 3000000000, 1.5, true, null, ["\u0004","A01","A09"], []])");
  EXPECT_EQ(v[0].Type(), VarType::kString);
  EXPECT_EQ(v[1].Type(), VarType::kInteger);
  // 3000000000 exceeds the int32 range, so it arrives as a double rather than an integer.
  EXPECT_EQ(v[2].Type(), VarType::kDouble);
  EXPECT_EQ(v[3].Type(), VarType::kDouble);
  EXPECT_EQ(v[4].Type(), VarType::kBoolean);
  EXPECT_TRUE(v[5].IsNull());
  EXPECT_EQ(v[6][0].ToText(), "\x04");
  EXPECT_EQ(v[6][2].ToText(), "A09");
  // An empty JSON array becomes an array whose high bound is -1.
  EXPECT_EQ(v[7].HighBound(), -1);
  EXPECT_THAT([] { VariantFromJson("[1,"); }, ThrowsMessage<Exception>(HasSubstr("not valid")));
  EXPECT_THAT([] { VariantFromJson(R"({"a":1})"); },
              ThrowsMessage<Exception>(HasSubstr("objects")));
}

TEST(RunParamsTest, JsonThatCannotBeRunParametersIsAClearError) {
  const auto nested = [](int levels) {
    return std::string(static_cast<size_t>(levels), '[') +
           std::string(static_cast<size_t>(levels), ']');
  };
  // Exactly the limit is accepted with all its levels. One level more and a 40000-level text must
  // both be refused with the same message.
  EXPECT_EQ(NestingDepth(VariantFromJson(nested(kMaxArrayNesting)), kMaxArrayNesting),
            kMaxArrayNesting);
  for (const int levels : {kMaxArrayNesting + 1, 40000}) {
    SCOPED_TRACE(levels);
    EXPECT_THAT([&] { VariantFromJson(nested(levels)); },
                ThrowsMessage<Exception>(HasSubstr("nests arrays more than 32 levels deep")));
  }
  // A number no double holds is a mistake in the text like any other.
  EXPECT_THAT(
      [] { VariantFromJson("[1e400]"); },
      ThrowsMessage<Exception>(AllOf(HasSubstr("the JSON text is not valid"), HasSubstr("1e400"))));
}

TEST(RunParamsTest, OptionPairsNameAnOptionByItsNumberOnly) {
  EXPECT_EQ(ParseOptionPair("1=1"), (std::pair<int, std::string>{1, "1"}));
  EXPECT_EQ(ParseOptionPair("15=a=b"), (std::pair<int, std::string>{15, "a=b"}));
  EXPECT_EQ(ParseOptionPair("7="), (std::pair<int, std::string>{7, ""}));
  // Each case fails on a different rule: a trailing letter, a decimal point, a leading space or
  // sign, option 0 or 16, no number, no '=', a non-digit, and a number too large for int.
  for (const char* bad :
       {"1x=1", "1.9=1", " 1=1", "+1=1", "0=1", "16=1", "=1", "1", "x=1", "99999999999=1"}) {
    SCOPED_TRACE(bad);
    EXPECT_THAT([&] { ParseOptionPair(bad); },
                ThrowsMessage<Exception>(HasSubstr("write it as N=VALUE with N a number")));
  }
}

TEST(RunParamsTest, OptionValuesAndPadding) {
  EXPECT_EQ(OptionValue("A01").ToText(), "A01");
  const Variant range = OptionValue("A01..A09");
  EXPECT_EQ(range.HighBound(), 1);
  EXPECT_EQ(range[1].ToText(), "A09");
  EXPECT_EQ(OptionValue("..A09")[0].ToText(), "");
  const Variant list = OptionValue("A,B,C");
  // Element 0 of a list is the marker, so "C", the third piece, sits at index 3.
  EXPECT_EQ(list[0].ToText(), "\x05");
  EXPECT_EQ(list[3].ToText(), "C");

  FriendlyParams p;
  p.queue = "Q";
  p.company = "C";
  p.user = "U";
  p.database = "D1";
  p.suffix = "s";
  p.options = {{1, "1"}, {12, "AR01"}};
  // Element 5 is the JSON number 3, which BuildParams passes through as a number, while --option
  // values always stay texts.
  p.options_json = R"(["", "2", "", "", "", 3])";
  p.log = false;
  const Variant v = BuildParams(p);
  EXPECT_EQ(v.HighBound(), 5);
  const Variant& options = v[3];
  // Sixteen options plus the log switch and the final empty element give a high bound of 17.
  EXPECT_EQ(options.HighBound(), 17);
  EXPECT_EQ(options[1].ToText(), "1");  // --option wins over --options
  EXPECT_EQ(options[5].ToInt(), 3);
  EXPECT_EQ(options[12].ToText(), "AR01");
  EXPECT_EQ(options[16].ToText(), "N");
  EXPECT_EQ(options[17].ToText(), "");
  // Option 16 placed directly in the map bypasses ParseOptionPair, so BuildParams must refuse it
  // itself.
  p.options = {{16, "x"}};
  EXPECT_THAT([&] { BuildParams(p); }, ThrowsMessage<Exception>(HasSubstr("from 1 to 15")));
}

}  // namespace
}  // namespace tessary::host
