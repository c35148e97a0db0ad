/*
 * Tests AddCondition against the exact SQL texts it should produce. They cover criteria of every
 * shape with text values, chaining onto an existing clause, number checking, and the errors for an
 * unknown kind or a two-dimensional array. Marked ranges and lists start with a one-character text
 * holding kRangeMarker or kListMarker. Each test also checks where, to show that an empty or
 * failing criterion leaves it alone.
 */
#include "common/sql_condition.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/values.h"
#include "platform/exception.h"

namespace tessary {
namespace {

using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

// Placed as element 0 of an array, these mark the array as a range or a list.
const Variant kRange(std::string(1, kRangeMarker));
const Variant kList(std::string(1, kListMarker));

TEST(SqlConditionTest, BuildsConditionsFromCriteria) {
  struct Case {
    const char* name;
    Variant value;
    std::string_view condition;
  };
  // Under kTextValues even a number is quoted: 7 becomes '7'. The injection case shows that each
  // single quote is doubled, so the text stays one literal. Null, empty and missing bounds all
  // count as absent.
  const Case cases[] = {
      {"plain range", Variant::ArrayOf({"A01", "A09"}), " (TG001 Between 'A01' and 'A09') "},
      {"equal bounds", Variant::ArrayOf({"A01", "A01"}), " (TG001='A01') "},
      {"lower bound only", Variant::ArrayOf({"A01", ""}), " (TG001>= 'A01')"},
      {"upper bound only", Variant::ArrayOf({"", "A09"}), " (TG001<= 'A09' OR TG001 IS NULL )"},
      {"null lower bound", Variant::ArrayOf({Variant::Null(), "A09"}),
       " (TG001<= 'A09' OR TG001 IS NULL )"},
      {"one-element range", Variant::ArrayOf({"A01"}), " (TG001>= 'A01')"},
      {"single value", Variant("A01"), " (TG001>= 'A01')"},
      {"single number", Variant(7), " (TG001>= '7')"},
      {"marked range", Variant::ArrayOf({kRange, "B1", "B2"}), " (TG001 Between 'B1' and 'B2') "},
      {"marked range, no upper", Variant::ArrayOf({kRange, "B1"}), " (TG001>= 'B1')"},
      {"bounds compare exactly", Variant::ArrayOf({"a", "A"}), " (TG001 Between 'a' and 'A') "},
      {"bounds are not trimmed", Variant::ArrayOf({" A", "A"}), " (TG001 Between ' A' and 'A') "},
      {"quotes doubled", Variant::ArrayOf({"O'Neil", "O'Neil"}), " (TG001='O''Neil') "},
      {"injection stays a value", Variant("x' OR '1'='1"), " (TG001>= 'x'' OR ''1''=''1')"},
      {"list", Variant::ArrayOf({kList, "A", "", "B"}), "(TG001 IN ('A', 'B'))"},
      {"list with null and nested",
       Variant::ArrayOf({kList, Variant::Null(), Variant::ArrayOf({"C", "D"}), "E'"}),
       "(TG001 IN ('C', 'E'''))"},
      {"list of empty items", Variant::ArrayOf({kList, "", Variant()}), ""},
      {"empty list", Variant::ArrayOf({kList}), ""},
      {"empty range", Variant::ArrayOf({"", ""}), ""},
      {"empty array", Variant::ArrayOf(std::vector<Variant>{}), ""},
      {"empty", Variant(), ""},
      {"null", Variant::Null(), ""},
      {"empty text", Variant(""), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string where;
    // condition starts as "stale", so each case shows it is overwritten, with "" when nothing is
    // selected.
    std::string condition = "stale";
    AddCondition(where, "TG001", c.value, condition, kTextValues);
    EXPECT_EQ(condition, c.condition);
    // A fresh clause starts with "Where ".
    EXPECT_EQ(where, c.condition.empty() ? "" : "Where " + std::string(c.condition));
  }
}

TEST(SqlConditionTest, ExtendsAnExistingClauseWithAnd) {
  // Because the clause already holds text, new conditions join with " and ". The range's own
  // surrounding spaces give the doubled spaces in the expected text.
  std::string where = "Where TG023='Y'";
  std::string condition;
  AddCondition(where, "TG001", Variant::ArrayOf({"A01", "A09"}), condition, kTextValues);
  // An empty criterion adds nothing and leaves condition empty.
  AddCondition(where, "TG004", Variant(), condition, kTextValues);
  EXPECT_EQ(condition, "");
  AddCondition(where, "TG004", Variant::ArrayOf({kList, "C1"}), condition, kTextValues);
  EXPECT_EQ(where, "Where TG023='Y' and  (TG001 Between 'A01' and 'A09')  and (TG004 IN ('C1'))");
}

TEST(SqlConditionTest, NumberValuesAreValidatedAndUnquoted) {
  std::string where, condition;
  // The trimmed " -2.5 " stays unquoted, and the bounds are not reordered: 10 comes before -2.5 as
  // given.
  AddCondition(where, "TA017", Variant::ArrayOf({"10", " -2.5 "}), condition, kNumberValues);
  EXPECT_EQ(condition, " (TA017 Between 10 and -2.5) ");
  // Integer list items pass as numbers without quotes.
  AddCondition(where, "TA018", Variant::ArrayOf({kList, 1, 2}), condition, kNumberValues);
  EXPECT_EQ(condition, "(TA018 IN (1, 2))");

  const std::string before = where;
  // Each value fails the decimal check: a statement, an exponent, a lone dot, a lone sign and a
  // hex prefix.
  for (const char* bad : {"1;DROP TABLE ACRTA", "1e5", ".", "-", "0x10"}) {
    SCOPED_TRACE(bad);
    EXPECT_THAT([&] { AddCondition(where, "TA017", Variant(bad), condition, kNumberValues); },
                ThrowsMessage<ConvertError>(HasSubstr("is not a valid number for column TA017")));
  }
  // The failed calls must not have changed where.
  EXPECT_EQ(where, before);
}

TEST(SqlConditionTest, RejectsUnknownKindsAndTables) {
  std::string where, condition;
  // Kind 0 is rejected before the value is looked at.
  EXPECT_THAT([&] { AddCondition(where, "TG001", Variant("A"), condition, 0); },
              ThrowsMessage<Exception>(HasSubstr("unknown value kind 0 for column TG001")));
  // A table with two dimensions is neither a range nor a list and raises.
  Variant table(VarArray({{0, 1}, {0, 1}}));
  EXPECT_THAT([&] { AddCondition(where, "TG001", table, condition, kTextValues); },
              ThrowsMessage<Exception>(HasSubstr("array of 2 dimensions")));
  // Neither failure adds anything to where.
  EXPECT_EQ(where, "");
}

}  // namespace
}  // namespace tessary
