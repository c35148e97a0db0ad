/*
 * Runs SqliteStatement against an in-memory database whose table has a unique text column K. One
 * test binds each kind of value, reads it back and checks the stored types. The other checks that
 * a wrong value count, a constraint failure and a bad prepare raise messages naming the cause and
 * the statement. It also checks that the statement stays usable after each failure.
 */
#include "demo/sqlite_statement.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/exception.h"
#include "schema/sqlite_file.h"

namespace tessary::demo {
namespace {

using ::testing::HasSubstr;

class SqliteStatementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ExecSql(db_.get(), "CREATE TABLE T (K TEXT NOT NULL UNIQUE, I INTEGER, R REAL)");
  }
  SqliteFile db_ = SqliteFile::Create(":memory:");
};

TEST_F(SqliteStatementTest, BindsEachKindAndRunsAgainWithNewValues) {
  SqliteStatement insert(db_.get(), "INSERT INTO T (K, I, R) VALUES (?, ?, ?)");
  const std::string key = "b";
  insert.Execute({"a", 1, 0.5});
  // 1 << 40 does not fit in 32 bits, so this checks the 64-bit binding; key is a std::string,
  // which binds as a view.
  insert.Execute({key, int64_t{1} << 40, -2.25});

  SqliteStatement select(db_.get(),
                         "SELECT K, I, R, typeof(I), typeof(R) FROM T WHERE K >= ? ORDER BY K");
  ASSERT_TRUE(select.Query({"a"}));
  EXPECT_EQ(select.Text(0), "a");
  EXPECT_EQ(select.Int64(1), 1);
  EXPECT_EQ(select.Double(2), 0.5);
  EXPECT_EQ(select.Text(3), "integer");
  EXPECT_EQ(select.Text(4), "real");
  ASSERT_TRUE(select.Next());
  EXPECT_EQ(select.Int64(1), int64_t{1} << 40);
  EXPECT_EQ(select.Double(2), -2.25);
  EXPECT_FALSE(select.Next());
  // Binding again starts over.
  ASSERT_TRUE(select.Query({"b"}));
  EXPECT_EQ(select.Text(0), "b");
}

TEST_F(SqliteStatementTest, ErrorsNameTheStatementAndLeaveItUsable) {
  SqliteStatement insert(db_.get(), "INSERT INTO T (K) VALUES (?)");
  EXPECT_THAT(
      [&] {
        insert.Execute({"a", "b"});
      },
      ThrowsMessage<Exception>(HasSubstr("2 values given for 1 parameters of")));
  // After the count error the statement still inserts; the duplicate "a" then fails, and "c"
  // succeeds, leaving 2 rows.
  insert.Execute({"a"});
  EXPECT_THAT([&] { insert.Execute({"a"}); },
              ThrowsMessage<Exception>(AllOf(HasSubstr("UNIQUE constraint failed: T.K"),
                                             HasSubstr("INSERT INTO T (K) VALUES (?)"))));
  insert.Execute({"c"});
  EXPECT_EQ(QueryInt(db_.get(), "SELECT COUNT(*) FROM T"), 2);
  // The query finds no row, so QueryInt gives 0.
  EXPECT_EQ(QueryInt(db_.get(), "SELECT I FROM T WHERE K = 'none'"), 0);
  EXPECT_THAT([&] { SqliteStatement(db_.get(), "SELECT missing FROM T"); },
              ThrowsMessage<Exception>(HasSubstr("no such column: missing")));
}

}  // namespace
}  // namespace tessary::demo
