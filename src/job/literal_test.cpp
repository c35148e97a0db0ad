#include "job/literal.h"

#include <gtest/gtest.h>

namespace tessary {
namespace {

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
}

}  // namespace
}  // namespace tessary
