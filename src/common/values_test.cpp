/*
 * GoogleTest cases for GetParamItem and Choose, run against one fixture array. Options gives that
 * array entries 0..15, of which 1 to 6 hold a range, a plain array, a null, a text, a list and an
 * integer. Each read compares both the Variant type and the value, so an empty text is told apart
 * from null or empty.
 */
#include "common/values.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/exception.h"

namespace tessary {
namespace {

using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

// One-character texts holding the markers, used as element 0 to build ranges and lists.
const Variant kRange(std::string(1, kRangeMarker));
const Variant kList(std::string(1, kListMarker));

Variant Options() {
  auto params = Variant::CreateArray(0, 15);
  params[1] = Variant::ArrayOf({kRange, "A", "Z"});
  params[2] = Variant::ArrayOf({"A", "Z"});
  params[3] = Variant::Null();
  params[4] = Variant("Y");
  params[5] = Variant::ArrayOf({kList, "L1", "L2"});
  params[6] = Variant(12);
  return params;
}

TEST(ValuesTest, GetParamItemReadsEntriesAndTheirElements) {
  const Variant params = Options();
  struct Case {
    int index, sub;
    Variant want;
  };
  const Case cases[] = {
      {4, -1, Variant("Y")}, {3, -1, Variant::Null()},
      {0, -1, Variant()},    {1, 0, Variant("A")},  // marker skipped
      {1, 1, Variant("A")},  {1, 2, Variant("Z")},
      {1, 3, Variant("Z")},  // one beyond the upper bound reads as the bound
      {5, 0, Variant("L1")}, {2, 0, Variant("A")},
      {2, 1, Variant("Z")},  {3, 0, Variant("")},  // null entry
      {0, 0, Variant("")},                         // empty entry
      {4, 0, Variant("Y")},  {6, 5, Variant(12)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.index) + "/" + std::to_string(c.sub));
    const Variant got = GetParamItem(params, c.index, c.sub);
    EXPECT_EQ(got.Type(), c.want.Type());
    EXPECT_TRUE(got.Equals(c.want));
  }
  // A negative sub-index returns the marked array whole, marker included, with bounds 0..2.
  EXPECT_EQ(GetParamItem(params, 1, -1).HighBound(), 2);
}

TEST(ValuesTest, GetParamItemRaisesOutsideTheBounds) {
  const Variant params = Options();
  EXPECT_THAT(
      [&] { GetParamItem(params, 20, -1); },
      ThrowsMessage<Exception>(HasSubstr("run parameter 20 is missing: the array holds 0..15")));
  EXPECT_THAT([&] { GetParamItem(params, -1, -1); }, ThrowsMessage<Exception>(HasSubstr("-1")));
  EXPECT_THAT(
      [&] { GetParamItem(params, 2, 2); },
      ThrowsMessage<Exception>(HasSubstr("run parameter 2 has no element 2: its bounds are 0..1")));
  // Only one beyond the upper bound, here 3, is mapped to the bound; 4 raises.
  EXPECT_THAT([&] { GetParamItem(params, 1, 4); },
              ThrowsMessage<Exception>(HasSubstr("has no element 4")));
  // A text in place of the parameter array is rejected before any index is checked.
  EXPECT_THAT([] { GetParamItem(Variant("x"), 0, -1); },
              ThrowsMessage<Exception>(HasSubstr("not a one-dimensional array")));
}

TEST(ValuesTest, ChooseCopiesTheChosenValue) {
  EXPECT_EQ(Choose(true, Variant("a"), Variant(2)).ToText(), "a");
  EXPECT_EQ(Choose(false, Variant("a"), Variant(2)).ToInt(), 2);
}

}  // namespace
}  // namespace tessary
