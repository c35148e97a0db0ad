#include "dbaccess/row_store.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tessary::db {
namespace {

// Each value goes in through one of the writers and must read back with its type and value.
TEST(RowStoreTest, ValuesReadBackWithTheirTypes) {
  struct Case {
    const char* what;
    void (*add)(RowStore&);
    Variant expected;
  };
  const Case cases[] = {
      {"null", [](RowStore& r) { r.AddNull(); }, Variant::Null()},
      {"small integer", [](RowStore& r) { r.AddInteger(-7); }, Variant(int32_t{-7})},
      {"largest 32-bit", [](RowStore& r) { r.AddInteger(INT32_MAX); }, Variant(int32_t{INT32_MAX})},
      {"past 32 bits", [](RowStore& r) { r.AddInteger(int64_t{INT32_MAX} + 1); },
       Variant(int64_t{INT32_MAX} + 1)},
      {"below 32 bits", [](RowStore& r) { r.AddInteger(int64_t{INT32_MIN} - 1); },
       Variant(int64_t{INT32_MIN} - 1)},
      {"large column", [](RowStore& r) { r.AddLargeInteger(5); }, Variant(int64_t{5})},
      {"double", [](RowStore& r) { r.AddDouble(-0.125); }, Variant(-0.125)},
      {"date", [](RowStore& r) { r.AddDate(DateTime{45352.5}); }, Variant(DateTime{45352.5})},
      {"empty text", [](RowStore& r) { r.AddText(""); }, Variant(std::string())},
      {"text with NUL", [](RowStore& r) { r.AddText(std::string("a\0b", 3)); },
       Variant(std::string("a\0b", 3))},
      {"127 bytes", [](RowStore& r) { r.AddText(std::string(127, 'x')); },
       Variant(std::string(127, 'x'))},
      {"128 bytes", [](RowStore& r) { r.AddText(std::string(128, 'y')); },
       Variant(std::string(128, 'y'))},
      {"20000 bytes", [](RowStore& r) { r.AddText(std::string(20000, 'z')); },
       Variant(std::string(20000, 'z'))},
      {"date text", [](RowStore& r) { r.AddDateText("2024-03-01 10:20:30"); },
       Variant(*TryParseDateTime("2024-03-01 10:20:30"))},
      {"date text that is none", [](RowStore& r) { r.AddDateText("soon"); },
       Variant(std::string("soon"))},
      {"boolean kept as it is", [](RowStore& r) { r.Add(Variant(true)); }, Variant(true)},
      {"currency kept as it is", [](RowStore& r) { r.Add(Variant(Currency{12345})); },
       Variant(Currency{12345})},
      {"variant text", [](RowStore& r) { r.Add(Variant(std::string("t"))); },
       Variant(std::string("t"))},
  };
  // Once alone, then all in one row between other values, so that skipping each value is
  // checked too.
  RowStore row;
  for (const Case& c : cases) {
    RowStore alone;
    c.add(alone);
    alone.EndRow();
    ASSERT_EQ(alone.size(), 1u) << c.what;
    const Variant got = alone[0][0];
    EXPECT_EQ(got.Type(), c.expected.Type()) << c.what;
    EXPECT_EQ(got.ToText(), c.expected.ToText()) << c.what;
    c.add(row);
    row.AddText("|");
  }
  row.EndRow();
  ASSERT_EQ(row[0].size(), std::size(cases) * 2);
  std::vector<const char*> positions;
  row[0].ValuePositions(positions);
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(row[0][2 * i].ToText(), cases[i].expected.ToText()) << cases[i].what;
    EXPECT_EQ(row.ValueAt(positions[2 * i]).Type(), cases[i].expected.Type()) << cases[i].what;
    EXPECT_EQ(row[0][2 * i + 1].ToText(), "|") << cases[i].what;
  }
  EXPECT_TRUE(row[0][std::size(cases) * 2].IsNull());
  // Found in steps, as far as each read needs, the positions are the same.
  std::vector<const char*> some;
  for (const size_t column : {size_t{3}, size_t{1}, std::size(cases) * 2 - 1}) {
    row[0].ValuePositionsTo(some, column);
    ASSERT_GT(some.size(), column);
    for (size_t c = 0; c < some.size(); ++c) EXPECT_EQ(some[c], positions[c]) << c;
  }
}

// Rows fill blocks of memory; rows larger than a block, many rows over many blocks, and a store
// used again after clear (with blocks kept from before) all read back whole and in order.
TEST(RowStoreTest, ManyAndLargeRowsReadBackInOrderAlsoAfterClear) {
  RowStore store;
  for (int round = 0; round < 2; ++round) {
    store.clear();
    const int rows = 30000 + round * 1000;
    for (int i = 0; i < rows; ++i) {
      store.AddInteger(i);
      // Every thousandth row is larger than a block.
      store.AddText(std::string(i % 1000 == 999 ? 70000 + round : 10 + i % 7, 'a' + i % 26));
      store.EndRow();
    }
    ASSERT_EQ(store.size(), static_cast<size_t>(rows));
    int i = 0;
    for (const RowStore::Row row : store) {
      ASSERT_EQ(row[0].ToInt64(), i);
      ASSERT_EQ(row[1].Text(),
                std::string(i % 1000 == 999 ? 70000 + round : 10 + i % 7, 'a' + i % 26));
      ++i;
    }
    EXPECT_EQ(i, rows);
  }
  store.clear();
  EXPECT_TRUE(store.empty());
}

}  // namespace
}  // namespace tessary::db
