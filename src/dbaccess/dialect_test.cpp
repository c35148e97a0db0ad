/*
 * Checks that every dialect's rules are found by their id, by their key in any letter case and by
 * the name of an ODBC driver, and that each dialect quotes names, writes date parameters and
 * stores bound texts in its own way.
 */
#include "dbaccess/dialect.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "dbaccess/identifier.h"
#include "platform/ascii.h"

namespace tessary::db {
namespace {

constexpr Dialect kDialects[] = {Dialect::kMssql, Dialect::kSqlite, Dialect::kPostgres};

TEST(DialectTest, EveryDialectIsFoundByItsIdItsKeyAndTheNameOfItsDriver) {
  for (const Dialect d : kDialects) {
    const SqlDialect& rules = DialectRules(d);
    SCOPED_TRACE(rules.Key());
    EXPECT_EQ(rules.id(), d);
    EXPECT_EQ(DialectNamed(rules.Key()), &rules);
    // Upper-casing the key must still find the same rules, so DialectNamed matches keys without
    // regard to case.
    EXPECT_EQ(DialectNamed(UpperAscii(rules.Key())), &rules);
  }
  EXPECT_EQ(DialectNamed("oracle"), nullptr);
  EXPECT_EQ(DialectKeys(), "mssql, sqlite and postgres");

  struct Case {
    std::string_view driver;
    Dialect want;
  };
  constexpr Case kCases[] = {{"SQLite3", Dialect::kSqlite},
                             {"PostgreSQL Unicode", Dialect::kPostgres},
                             {"FreeTDS", Dialect::kMssql},
                             {"", Dialect::kMssql}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.driver);
    EXPECT_EQ(DialectOfDriver(c.driver), c.want);
  }
}

TEST(DialectTest, QuotesNamesAndBindsValuesAsEachEngineReadsThem) {
  const DateTime date = *TryEncodeDateTime({2024, 3, 1, 13, 5, 9, 42});
  struct Case {
    Dialect dialect;
    std::string_view name, date, stored;
  };
  // The bracket dialect doubles ']' inside its brackets and keeps trailing blanks; the other two
  // double '"'. PostgreSQL also lower-cases the name, and both drop the trailing blanks of a
  // stored text.
  constexpr Case kCases[] = {
      {Dialect::kMssql, "[a\"B]]c]", "2024-03-01T13:05:09.042", "x  "},
      {Dialect::kSqlite, "\"a\"\"B]c\"", "2024-03-01 13:05:09.042", "x"},
      {Dialect::kPostgres, "\"a\"\"b]c\"", "2024-03-01 13:05:09.042", "x"},
  };
  for (const Case& c : kCases) {
    const SqlDialect& rules = DialectRules(c.dialect);
    SCOPED_TRACE(rules.Key());
    EXPECT_EQ(rules.QuoteName("a\"B]c"), c.name);
    EXPECT_EQ(rules.DateParamText(date), c.date);
    EXPECT_EQ(rules.StoredText("x  "), c.stored);
  }
  EXPECT_EQ(QuoteIdentifier("a\"B"), "\"a\"\"B\"");
}

}  // namespace
}  // namespace tessary::db
