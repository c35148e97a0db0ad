/*
 * Checks Variant against the platform's conversion rules. It covers text of every kind, with
 * floating point compared in bulk against printf's "%.15g", numeric conversion and its errors, and
 * the automation type codes. It also covers deep copies, including assignment from an element of
 * the target's own array, array bounds, nesting depth, the two-dimensional VarArray layout and
 * equality.
 */
#include "platform/variant.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>

#include "platform/exception.h"

namespace tessary {
namespace {

using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

// Currency holds the value times 10,000, so 12345 reads 1.2345 and -50000 reads -5 with the
// trailing zeros dropped; empty and null both give an empty text.
TEST(VariantTest, ToTextFollowsThePlatformConversion) {
  struct Case {
    Variant in;
    std::string want;
  };
  const Case cases[] = {
      {Variant(), ""},
      {Variant::Null(), ""},
      {Variant(int16_t{-7}), "-7"},
      {Variant(42), "42"},
      {Variant(uint8_t{255}), "255"},
      {Variant(int64_t{9000000000}), "9000000000"},
      {Variant(300.5), "300.5"},
      {Variant(0.1), "0.1"},
      {Variant(15.03), "15.03"},
      {Variant(1e20), "1E20"},
      {Variant(1.5e-7), "1.5E-7"},
      {Variant(100.0), "100"},
      {Variant(true), "True"},
      {Variant(false), "False"},
      {Variant(Currency{12345}), "1.2345"},
      {Variant(Currency{-50000}), "-5"},
      {Variant(Currency{15000}), "1.5"},
      {Variant(DateTime{45351.0}), "2024/02/29"},
      {Variant(DateTime{45351.5}), "2024/02/29 12:00:00"},
      {Variant("abc"), "abc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(c.in.ToText(), c.want);
  }
}

// Doubles keep fifteen significant digits and singles seven: 1234567890123456 has sixteen and
// becomes 1.23456789012346E15, and 16777217.0f, stored as 16777216, becomes 1.677722E7. The
// exponent has no plus sign or leading zeros, and infinities and NaN are spelled INF, -INF and
// NAN.
TEST(VariantTest, FloatingPointTextHasFifteenDigitsAndThePlatformsExponent) {
  struct Case {
    Variant in;
    std::string want;
  };
  const Case cases[] = {
      {Variant(0.0), "0"},
      {Variant(-0.0), "-0"},
      {Variant(0.1), "0.1"},
      {Variant(0.1 + 0.2), "0.3"},
      {Variant(1.0 / 3), "0.333333333333333"},
      {Variant(2.0 / 3), "0.666666666666667"},
      {Variant(15.03), "15.03"},
      {Variant(-15.03), "-15.03"},
      {Variant(300.5), "300.5"},
      {Variant(1e20), "1E20"},
      {Variant(-1e20), "-1E20"},
      {Variant(1.5e-7), "1.5E-7"},
      {Variant(1e-5), "1E-5"},
      {Variant(0.0001), "0.0001"},
      {Variant(1.25e100), "1.25E100"},
      {Variant(5e-324), "4.94065645841247E-324"},
      {Variant(1e-310), "9.99999999999997E-311"},
      {Variant(2.2250738585072014e-308), "2.2250738585072E-308"},
      {Variant(1.7976931348623157e308), "1.79769313486232E308"},
      {Variant(123456789012345.0), "123456789012345"},
      {Variant(1234567890123456.0), "1.23456789012346E15"},
      {Variant(999999999999999.0), "999999999999999"},
      {Variant(9999999999999999.0), "1E16"},
      {Variant(9007199254740993.0), "9.00719925474099E15"},
      {Variant(0.5), "0.5"},
      {Variant(2.5), "2.5"},
      {Variant(1234.5678), "1234.5678"},
      {Variant(std::numeric_limits<double>::infinity()), "INF"},
      {Variant(-std::numeric_limits<double>::infinity()), "-INF"},
      {Variant(std::numeric_limits<double>::quiet_NaN()), "NAN"},
      {Variant(0.1f), "0.1"},
      {Variant(16777217.0f), "1.677722E7"},
      {Variant(1.0f / 3), "0.3333333"},
      {Variant(3.4e38f), "3.4E38"},
  };
  // AppendText onto a non-empty prefix must add exactly the ToText result and keep what out
  // already held.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(c.in.ToText(), c.want);
    std::string appended = "x=";
    c.in.AppendText(appended);
    EXPECT_EQ(appended, "x=" + c.want);
  }
  // Across magnitudes the text is that of printf's "%.15g" with the exponent rewritten.
  std::mt19937_64 random(20240331);
  // The generator has a fixed seed, so every run draws the same values and a failure reproduces.
  for (int i = 0; i < 100000; ++i) {
    uint64_t bits = random();
    double v;
    // Random bits reinterpreted as a double reach subnormals and extreme exponents; non-finite
    // values are skipped because printf spells them differently from ToText.
    std::memcpy(&v, &bits, sizeof v);
    if (!std::isfinite(v)) continue;
    // Besides any bit pattern: amounts with few digits, as invoices hold them, at every scale.
    if (i % 4 == 1) v = std::ldexp(static_cast<double>(bits % 10000000) / 100, i % 64 - 32);
    if (i % 4 == 2) v = static_cast<double>(bits % 100000000) / 100 * std::pow(10.0, i % 40 - 20);
    // Whole numbers in [-10^15, 10^15), around the largest magnitude that still prints without an
    // exponent.
    if (i % 4 == 3)
      v = static_cast<double>(static_cast<int64_t>(bits % 2000000000000000) - 1000000000000000);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", v);
    std::string want = buf;
    // printf writes a signed exponent of at least two digits, and this keeps only a minus and
    // drops the leading zeros. For "1.5e-07" the digits are "07", the first nonzero is at 1, so
    // the result is "1.5E-7", and "1e+20" gives "1E20". The std::min keeps one digit when all of
    // them are zeros.
    if (const size_t e = want.find('e'); e != std::string::npos) {
      const std::string digits = want.substr(e + 2);
      const size_t first = std::min(digits.find_first_not_of('0'), digits.size() - 1);
      want = want.substr(0, e) + "E" + (want[e + 1] == '-' ? "-" : "") + digits.substr(first);
    }
    ASSERT_EQ(Variant(v).ToText(), want) << buf;
    std::string appended;
    Variant(v).AppendText(appended);
    ASSERT_EQ(appended, want) << buf;
  }
}

// Integer extremes, a currency, a date with a time, a text with a quote and an empty text check
// that AppendText adds what ToText gives; an array raises from both.
TEST(VariantTest, AppendTextAddsWhatToTextGivesForEveryKind) {
  const Variant values[] = {
      Variant(),
      Variant::Null(),
      Variant(int16_t{-32768}),
      Variant(int32_t{0}),
      Variant(int32_t{-2147483647 - 1}),
      Variant(uint8_t{255}),
      Variant(int64_t{-9223372036854775807LL - 1}),
      Variant(int64_t{9223372036854775807LL}),
      Variant(true),
      Variant(false),
      Variant(Currency{-12345678}),
      Variant(DateTime{45000.75}),
      Variant("O'K text"),
      Variant(""),
  };
  for (const Variant& v : values) {
    SCOPED_TRACE(v.ToText());
    std::string appended = "x=";
    v.AppendText(appended);
    EXPECT_EQ(appended, "x=" + v.ToText());
  }
  std::string appended = "x=";
  EXPECT_THROW(Variant::ArrayOf({Variant(1)}).AppendText(appended), VariantError);
}

TEST(VariantTest, CopiesAreDeepAndAVariantTakesAnElementOfItsOwnArray) {
  Variant a = Variant::ArrayOf({Variant(1), Variant("text"), Variant::ArrayOf({Variant(2)})});
  Variant b = a;
  b[1] = "changed";
  b[2][0] = 3;
  EXPECT_EQ(a[1].ToText(), "text");
  EXPECT_EQ(a[2][0].ToInt(), 2);
  Variant c;
  c = a;
  EXPECT_EQ(c[2][0].ToInt(), 2);

  // own = own[2] assigns an element of own's array: the element must be copied before that array
  // is freed, or the assignment would read freed memory.
  Variant own = a;
  own = own[2];  // the array that held the element goes
  ASSERT_TRUE(own.IsArray());
  EXPECT_EQ(own[0].ToInt(), 2);
  own = a;
  own = own[1];
  EXPECT_EQ(own.ToText(), "text");
  own = a;
  own = own[0];
  EXPECT_EQ(own.ToInt(), 1);
  Variant text("a longer text than fits inline");
  text = Variant("short");
  EXPECT_EQ(text.ToText(), "short");
  const Variant& same = text;
  text = same;
  EXPECT_EQ(text.ToText(), "short");
}

// Text is trimmed and rounded half to even ("2.5" gives 2, "3.5" gives 4), true gives -1 and empty
// gives 0. The Try* forms give nullopt where To* would raise: for text that is no number, empty
// text, null, and 2^40, which does not fit 32 bits though ToInt64 takes it.
TEST(VariantTest, NumericConversions) {
  EXPECT_EQ(Variant(" 12 ").ToInt(), 12);
  EXPECT_EQ(Variant("2.5").ToInt(), 2);  // half to even
  EXPECT_EQ(Variant("3.5").ToInt(), 4);
  EXPECT_EQ(Variant(true).ToInt(), -1);
  EXPECT_EQ(Variant().ToInt(), 0);
  EXPECT_DOUBLE_EQ(Variant("-1.25").ToDouble(), -1.25);
  EXPECT_FALSE(Variant("12a").TryToInt());
  EXPECT_FALSE(Variant("").TryToDouble());
  EXPECT_FALSE(Variant::Null().TryToInt());
  EXPECT_FALSE(Variant(int64_t{1} << 40).TryToInt());
  EXPECT_EQ(Variant(int64_t{1} << 40).ToInt64(), int64_t{1} << 40);
  EXPECT_THAT([] { (void)Variant("x").ToInt(); },
              ThrowsMessage<VariantError>(HasSubstr("(String) into type (Integer)")));
  EXPECT_TRUE(Variant("TRUE").ToBool());
  EXPECT_FALSE(Variant("0").ToBool());
}

TEST(VariantTest, TypesMatchTheAutomationCodes) {
  EXPECT_EQ(static_cast<int>(Variant(int16_t{1}).Type()), 2);
  EXPECT_EQ(static_cast<int>(Variant(1).Type()), 3);
  EXPECT_EQ(static_cast<int>(Variant(1.0f).Type()), 4);
  EXPECT_EQ(static_cast<int>(Variant(1.0).Type()), 5);
  EXPECT_EQ(static_cast<int>(Variant(Currency{}).Type()), 6);
  EXPECT_EQ(static_cast<int>(Variant(DateTime{}).Type()), 7);
  EXPECT_EQ(static_cast<int>(Variant("a").Type()), 8);
  EXPECT_EQ(static_cast<int>(Variant(true).Type()), 11);
  EXPECT_EQ(static_cast<int>(Variant(uint8_t{1}).Type()), 17);
  EXPECT_TRUE(Variant::ArrayOf({1}).IsArray());
  EXPECT_THAT([] { (void)Variant::ArrayOf({1}).ToText(); },
              ThrowsMessage<VariantError>(HasSubstr("Array")));
}

// CreateArray(1, 3) allows only the indexes 1 to 3, and the copy b owns its nested array too;
// ArrayOf with no items has bounds 0..-1, a Count of zero.
TEST(VariantTest, ArraysHaveBoundsAndCopyDeeply) {
  Variant a = Variant::CreateArray(1, 3);
  EXPECT_EQ(a.LowBound(), 1);
  EXPECT_EQ(a.HighBound(), 3);
  a[1] = "x";
  a[3] = Variant::ArrayOf({"\x04", "A01", "A09"});
  Variant b = a;
  b[1] = "y";
  b[3][1] = "B01";
  EXPECT_EQ(a[1].ToText(), "x");
  EXPECT_EQ(a[3][1].ToText(), "A01");
  EXPECT_EQ(b[3][1].ToText(), "B01");
  EXPECT_THAT([&] { (void)a[4]; }, ThrowsMessage<VariantError>(HasSubstr("out of bounds")));
  EXPECT_THAT([&] { (void)a[0]; }, ThrowsMessage<VariantError>(HasSubstr("out of bounds")));

  Variant empty = Variant::ArrayOf({});
  EXPECT_EQ(empty.HighBound(), -1);
}

// nested(n) wraps the value n times in a two-element array. The walk stops one level past the
// limit, so 40 levels under limit 5 count 6. The last check takes the deepest sibling: nested(4)
// inside an array counts 5.
TEST(VariantTest, NestingDepthIsCountedUpToItsLimit) {
  const auto nested = [](int levels) {
    Variant v("leaf");
    for (int i = 0; i < levels; ++i) v = Variant::ArrayOf({Variant(1), v});
    return v;
  };
  struct Case {
    int levels, limit, want;
  };
  constexpr Case kCases[] = {{0, 5, 0}, {1, 5, 1},  {3, 5, 3}, {5, 5, 5},
                             {6, 5, 6}, {40, 5, 6}, {2, 0, 1}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.levels) + " levels, limit " + std::to_string(c.limit));
    EXPECT_EQ(NestingDepth(nested(c.levels), c.limit), c.want);
  }
  // The deepest element counts, wherever it is.
  EXPECT_EQ(NestingDepth(Variant::ArrayOf({Variant::ArrayOf({}), nested(4), Variant(2)}), 9), 5);
}

// The first dimension varies fastest, so [r, c] lies at offset r + 2*c and the two values of each
// column sit together. Redim(3) appends a column at the end of the storage, which keeps the
// existing offsets and adds [0,3] and [1,3] as empty.
TEST(VariantTest, TwoDimensionalTableAndRedim) {
  // A settings table [0..1, 0..2]: row 0 names, row 1 values.
  VarArray t({{0, 1}, {0, 2}});
  for (int i = 0; i <= 2; ++i) {
    t.At({0, i}) = "name" + std::to_string(i);
    t.At({1, i}) = i * 10;
  }
  t.Redim(3);
  EXPECT_EQ(t.Bound(2).high, 3);
  EXPECT_EQ(t.At({0, 2}).ToText(), "name2");
  EXPECT_EQ(t.At({1, 1}).ToInt(), 10);
  EXPECT_TRUE(t.At({0, 3}).IsEmpty());
  Variant v(t);
  EXPECT_EQ(v.DimCount(), 2);
  EXPECT_EQ(v.HighBound(2), 3);
}

// Numbers compare by value across kinds and "0" reads as 0 against a number, but empty is not zero
// and texts compare byte by byte, case included.
TEST(VariantTest, EqualsUsesAutomationRules) {
  EXPECT_TRUE(Variant(0).Equals(Variant(0.0)));
  EXPECT_TRUE(Variant("0").Equals(Variant(0)));
  EXPECT_FALSE(Variant().Equals(Variant(0)));
  EXPECT_FALSE(Variant::Null().Equals(Variant(0)));
  EXPECT_TRUE(Variant::Null().Equals(Variant::Null()));
  EXPECT_FALSE(Variant("a").Equals(Variant("A")));
}

}  // namespace
}  // namespace tessary
