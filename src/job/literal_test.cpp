/*
 * Checks that LiteralValue and AppendLiteral write the same text for each value, and how
 * LiteralStatement fills placeholders in order, drops "$$" and leaves other marks alone.
 */
#include "job/literal.h"

#include <gtest/gtest.h>

namespace tessary {
namespace {

TEST(LiteralValue, QuotesTextsAndWritesNumbersBare) {
  struct Case {
    Variant value;
    bool numeric;
    std::string want;
  };
  const Case cases[] = {
      {Variant("AR01"), false, "'AR01'"},
      {Variant("O'K"), false, "'O''K'"},
      {Variant("''"), false, "''''''"},
      {Variant("a'b'c"), false, "'a''b''c'"},
      {Variant(""), false, "''"},
      {Variant::Null(), false, "''"},
      {Variant(12.5), false, "'12.5'"},
      {Variant(12.5), true, "12.5"},
      {Variant(0.1), true, "0.1"},
      {Variant(1e20), true, "1E20"},
      {Variant(int32_t{0}), true, "0"},
      {Variant("7"), true, "7"},
      {Variant(), true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(LiteralValue(c.value, c.numeric), c.want);
    // Appending to "x," checks that text already in out is kept and the literal goes after it.
    std::string appended = "x,";
    AppendLiteral(appended, c.value, c.numeric);
    EXPECT_EQ(appended, "x," + c.want);
  }
}

TEST(LiteralStatement, FillsPlaceholdersInOrderAndDropsTheMarker) {
  const Variant values =
      Variant::ArrayOf({Variant("AR01"), Variant(12.5), Variant("O'K"), Variant(int32_t{0})});
  EXPECT_EQ(LiteralStatement(" INSERT INTO $$ACRTA(TA001, TA010, TA004, TA017)  VALUES(:TA001, "
                             ":TA010, :TA004,   0, :TA017, 'N') ",
                             values, {"TA010", "TA017"}),
            "INSERT INTO ACRTA(TA001, TA010, TA004, TA017)  VALUES('AR01', 12.5, 'O''K',   0, 0, "
            "'N')");
  // Placeholders beyond the values stay as written.
  EXPECT_EQ(LiteralStatement("X=:A AND Y=:B", Variant::ArrayOf({Variant("1")}), {}),
            "X='1' AND Y=:B");

  struct Case {
    std::string_view statement, want;
  };
  // The first value contains "$$:X" to show that a value written in is neither stripped of "$$"
  // nor filled in again.
  const Variant two = Variant::ArrayOf({Variant("$$:X"), Variant(7)});
  const Case cases[] = {
      {"$$T $ $$$ :: : x:A", "T $ $ :: : x'$$:X'"},  // a value is written as it is
      {"$$", ""},
      {"$", "$"},
      {"  :A,:B,:C  ", "'$$:X',7,:C"},
      {"a$$b:", "ab:"},
      {":A$$:B", "'$$:X'7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    EXPECT_EQ(LiteralStatement(c.statement, two, {"B"}), c.want);
  }
}

}  // namespace
}  // namespace tessary
