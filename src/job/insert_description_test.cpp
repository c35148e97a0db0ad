/*
 * Checks that one column table drives InsertDescription's statement, value positions, source
 * columns and both log forms, and that changing the table changes all of them together. kSmall
 * mixes text and number values, a spaced name, two constants and a copy. kChanged renames one
 * column and turns it to text. Further tests read arrays with a low bound of 1, refuse too few
 * values, and check the constructor's refusals.
 */
#include "job/insert_description.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/exception.h"

namespace tessary {
namespace {

using namespace source;
using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

// A small table in both log forms: a text value, a spaced number value, a copy of it and two
// constants (one spelled apart for the compact log).
constexpr InsertColumn kSmall[] = {
    {"A1", Row("S1")},
    {"A2", RowNumber("S2"), Kind::kNumber, true},
    {"A3", Constant("  0.0", "0"), Kind::kNumber},
    {"A4", SameAs("A2"), Kind::kNumber},
    {"A5", Constant(" 'N'", "'N'"), Kind::kText},
};
// The same with A2 renamed to B2 and made text.
constexpr InsertColumn kChanged[] = {
    {"A1", Row("S1")},
    {"B2", Row("S2"), Kind::kText, true},
    {"A3", Constant("  0.0", "0"), Kind::kNumber},
    {"A4", SameAs("B2"), Kind::kNumber},
    {"A5", Constant(" 'N'", "'N'"), Kind::kText},
};

Variant Values(std::initializer_list<Variant> values) { return Variant::ArrayOf(values); }

TEST(InsertDescription, MakesStatementPositionsAndLogFromTheTable) {
  const InsertDescription d("T", kSmall, LogForm::kStatement);
  // A2's spaced flag gives "A1,  A2", and the constants keep their padding after ", ", hence ",
  // 0.0".
  EXPECT_EQ(d.Statement(),
            " INSERT INTO $$T(A1,  A2, A3, A4, A5)  VALUES(:A1, :A2,   0.0, :A4,  'N') ");
  // Only A1, A2 and A4 bind values, since A3 and A5 are constants, so A4 is position 2 and copies
  // position 1.
  EXPECT_EQ(d.ValueCount(), 3);
  EXPECT_EQ(d.Position("A1"), 0);
  EXPECT_EQ(d.Position("A2"), 1);
  EXPECT_EQ(d.Position("A4"), 2);
  EXPECT_EQ(d.SameAsPosition(2), 1);
  EXPECT_EQ(d.SourceColumns(), (std::vector<std::string_view>{"S1", "S2"}));
  EXPECT_EQ(d.SourceOf(1).name, "S2");
  EXPECT_EQ(d.SourceOf(1).index, 1u);
  const Variant v = Values({Variant("it's"), Variant(2.5), Variant(2.5)});
  // In the statement form the quote in "it's" is doubled and the constants keep their statement
  // spelling.
  EXPECT_EQ(d.LogText(v),
            "INSERT INTO T(A1,  A2, A3, A4, A5)  VALUES('it''s', 2.5,   0.0, 2.5,  'N')");
  // The compact form pads the name list with blanks, separates values with "," and writes the
  // logged spellings 0 and 'N'.
  EXPECT_EQ(InsertDescription("T", kSmall, LogForm::kCompact).LogText(v),
            "INSERT INTO T( A1, A2, A3, A4, A5 )VALUES('it''s',2.5,0,2.5,'N')");
}

TEST(InsertDescription, LogsValuesFromTheArraysLowBoundAndRefusesTooFew) {
  const InsertDescription d("T", kSmall, LogForm::kCompact);
  // An array from 1 to 3 is read from its low bound, and the integer 7 in a number column is
  // logged bare.
  Variant from_one = Variant::CreateArray(1, 3);
  from_one[1] = "a";
  from_one[2] = 1.5;
  from_one[3] = int32_t{7};
  EXPECT_EQ(d.LogText(from_one), "INSERT INTO T( A1, A2, A3, A4, A5 )VALUES('a',1.5,0,7,'N')");
  // Two values for three positions and a scalar both raise VariantError.
  EXPECT_THROW(d.LogText(Values({Variant("a"), Variant(1.5)})), VariantError);
  EXPECT_THROW(d.LogText(Variant("a")), VariantError);
}

TEST(InsertDescription, AChangedColumnChangesStatementPositionsAndLogTogether) {
  const InsertDescription d("T", kChanged, LogForm::kStatement);
  EXPECT_EQ(d.Statement(),
            " INSERT INTO $$T(A1,  B2, A3, A4, A5)  VALUES(:A1, :B2,   0.0, :A4,  'N') ");
  EXPECT_EQ(d.Position("B2"), 1);
  EXPECT_THAT([&] { d.Position("A2"); },
              ThrowsMessage<Exception>(HasSubstr("binds no value for column A2")));
  // B2 is text now: the log quotes it.
  EXPECT_EQ(d.LogText(Values({Variant("x"), Variant(2.5), Variant(2.5)})),
            "INSERT INTO T(A1,  B2, A3, A4, A5)  VALUES('x', '2.5',   0.0, 2.5,  'N')");
}

TEST(InsertDescription, RefusesACopyOfNoEarlierColumnAndARepeatedName) {
  // A2 exists but comes after A1, so the copy is refused.
  constexpr InsertColumn kLater[] = {{"A1", SameAs("A2")}, {"A2", Row("S")}};
  EXPECT_THAT([&] { InsertDescription("T", kLater, LogForm::kCompact); },
              ThrowsMessage<Exception>(HasSubstr("A1 takes the value of A2, which is no earlier")));
  // The name repeats although the second column's source differs.
  constexpr InsertColumn kTwice[] = {{"A1", Row("S")}, {"A1", Text("")}};
  EXPECT_THAT([&] { InsertDescription("T", kTwice, LogForm::kCompact); },
              ThrowsMessage<Exception>(HasSubstr("column A1 is listed twice")));
}

}  // namespace
}  // namespace tessary
