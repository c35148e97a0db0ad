/*
 * Tests the text rules in two ways. A table-driven test checks how WithCaseInsensitiveTexts
 * rewrites CREATE TABLE statements. TextRulesFileTest builds SQLite files in a test directory,
 * opens an engine over them, and checks the result through both the engine and a plain SQLite
 * client via files_. The file tests cover four cases: a one-time upgrade, including an attached
 * company database; triggers that trim what a plain client writes; the rollback with a message
 * when keys collide; and success once the collision is removed.
 */
#include "dbaccess/detail/sqlite_text_rules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dbaccess/detail/sqlite_engine.h"
#include "dbaccess/test_databases.h"

namespace tessary::db {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::ThrowsMessage;

TEST(TextRulesTest, AddsNocaseToTextColumnsWithoutACollation) {
  struct Case {
    std::string_view in, out;
    std::vector<std::string> columns;
  };
  // Case 2 shows several rules: bracketed and quoted names come back unquoted, and CHARINT stays
  // an integer. The untyped r is left alone, the PRIMARY KEY and CHECK table constraints are
  // skipped, and the literal 'TEXT' after DEFAULT is never read as a type. Case 3 keeps the
  // comment in place. Cases 4 and 5 come back unchanged with no columns.
  const Case kCases[] = {
      {"CREATE TABLE T (A TEXT NOT NULL DEFAULT '', B REAL, C varchar(10), D INTEGER)",
       "CREATE TABLE T (A TEXT COLLATE NOCASE NOT NULL DEFAULT '', B REAL, C varchar(10) COLLATE "
       "NOCASE, D INTEGER)",
       {"A", "C"}},
      {"CREATE TABLE \"x y\"([a b] nvarchar (5) DEFAULT 'TEXT', \"q\" CLOB, r, s CHARINT,\n"
       "  PRIMARY KEY (\"q\"), CHECK (typeof(r) = 'text'))",
       "CREATE TABLE \"x y\"([a b] nvarchar (5) COLLATE NOCASE DEFAULT 'TEXT', \"q\" CLOB COLLATE "
       "NOCASE, r, s CHARINT,\n  PRIMARY KEY (\"q\"), CHECK (typeof(r) = 'text'))",
       {"a b", "q"}},
      {"CREATE TABLE T (A TEXT COLLATE NOCASE, B TEXT COLLATE BINARY -- keep\n, C TEXT)",
       "CREATE TABLE T (A TEXT COLLATE NOCASE, B TEXT COLLATE BINARY -- keep\n, C TEXT COLLATE "
       "NOCASE)",
       {"A", "B", "C"}},
      {"CREATE VIRTUAL TABLE F USING fts5(a, b)", "CREATE VIRTUAL TABLE F USING fts5(a, b)", {}},
      {"CREATE TABLE C AS SELECT 'a' AS x", "CREATE TABLE C AS SELECT 'a' AS x", {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.in);
    const CaseInsensitiveTable t = WithCaseInsensitiveTexts(c.in);
    EXPECT_EQ(t.sql, c.out);
    EXPECT_EQ(t.text_columns, c.columns);
  }
}

class TextRulesFileTest : public ::testing::Test {
 protected:
  // Opening the engine runs the upgrade of that file, which the tests below rely on.
  std::unique_ptr<Engine> Open(std::string_view name = "PLAT") const {
    return OpenSqliteEngine({.dialect = Dialect::kSqlite,
                             .code_page = 936,
                             .data_source = files_.dir().string(),
                             .catalog = std::string(name)},
                            files_.dir() / (std::string(name) + ".sqlite"));
  }

  // Returns the first column of every row as text.
  static std::vector<std::string> Column(Engine& engine, std::string_view sql) {
    ResultSet result;
    engine.Execute(*engine.Compile(sql), {}, &result);
    std::vector<std::string> values;
    for (const auto& row : result.rows) values.push_back(row[0].ToText());
    return values;
  }

  TestDatabases files_{EngineKind::kSqlite};
};

TEST_F(TextRulesFileTest, AFileMadeBeforeTheRulesIsUpgradedOnceWhenOpened) {
  const std::string kOld =
      "CREATE TABLE USERS (ID TEXT NOT NULL, GRP TEXT, N INTEGER);"
      "CREATE UNIQUE INDEX USERS_PK ON USERS (ID);"
      "INSERT INTO USERS VALUES ('ADMIN', 'G1  ', 1), ('guest  ', 'G2', 2), ('Zed', '  ', 3);";
  // Both files start at user_version 0, with trailing blanks stored and a unique index that
  // compares bytes.
  files_.Exec("PLAT", kOld);
  files_.Exec("D1", kOld);
  const std::unique_ptr<Engine> engine = Open();
  // 'admin' finds 'ADMIN' under NOCASE, and 'G1  ' has been trimmed to 'G1'.
  EXPECT_THAT(Column(*engine, "SELECT GRP FROM USERS WHERE ID = 'admin'"), ElementsAre("G1"));
  EXPECT_THAT(Column(*engine, "SELECT N FROM USERS WHERE ID = 'GUEST' AND GRP <> ''"),
              ElementsAre("2"));
  // Under NOCASE the order is ADMIN, guest, Zed; comparing bytes would put 'guest' after 'Zed'.
  EXPECT_THAT(Column(*engine, "SELECT ID FROM USERS ORDER BY ID"),
              ElementsAre("ADMIN", "guest", "Zed"));
  // A company database is upgraded when a statement first names it.
  EXPECT_THAT(Column(*engine, "SELECT ID FROM D1.dbo.USERS WHERE ID BETWEEN 'a' AND 'h'"),
              ElementsAre("ADMIN", "guest"));
  // Plain SQLite clients read the upgraded files as they are, with the same comparisons.
  for (const char* db : {"PLAT", "D1"}) {
    SCOPED_TRACE(db);
    EXPECT_EQ(files_.Scalar(db, "PRAGMA user_version"), "2");
    EXPECT_EQ(files_.Scalar(db,
                            "SELECT group_concat(ID || '|' || GRP, ',') FROM USERS "
                            "WHERE ID IN ('admin', 'zed')"),
              "ADMIN|G1,Zed|");
    EXPECT_EQ(files_.Scalar(db, "PRAGMA integrity_check"), "ok");
  }
  // The unique key now holds without case.
  EXPECT_THROW(files_.Exec("PLAT", "INSERT INTO USERS VALUES ('admin', '', 4)"), std::exception);

  // Opening it again changes nothing.
  files_.Exec("PLAT", "UPDATE USERS SET GRP = 'G9' WHERE N = 3");
  const std::unique_ptr<Engine> again = Open();
  EXPECT_EQ(files_.Scalar("PLAT", "SELECT GRP FROM USERS WHERE N = 3"), "G9");
  // USERS has only an insert trigger and an update trigger, so a count of 2 shows the second open
  // added none.
  EXPECT_EQ(files_.Scalar("PLAT", "SELECT COUNT(*) FROM sqlite_schema WHERE type = 'trigger'"),
            "2");
}

TEST_F(TextRulesFileTest, TextsAnotherClientWritesWithTrailingBlanksAreKeptWithout) {
  files_.Exec("PLAT",
              "CREATE TABLE CUST (ID TEXT NOT NULL, NAME TEXT, N INTEGER);"
              "CREATE UNIQUE INDEX CUST_PK ON CUST (ID);"
              "CREATE TABLE SALE (K TEXT, CUST TEXT, N INTEGER, PRIMARY KEY (K)) WITHOUT ROWID;"
              "INSERT INTO CUST VALUES ('C001', 'Acme', 1);");
  // The open upgrades the file and gives both CUST and SALE their triggers; SALE, having no rowid,
  // exercises the key-based WHERE.
  const std::unique_ptr<Engine> engine = Open();
  // A plain client, as another program writes: inserts and updates with trailing blanks, in a
  // table with rowids and in one without.
  files_.Exec("PLAT",
              "INSERT INTO SALE VALUES ('S1  ', 'C001 ', 1), ('S2', 'x', 2);"
              "UPDATE SALE SET CUST = 'c001   ' WHERE K = 'S2';"
              "INSERT INTO CUST VALUES ('C002 ', ' Two  ', 2);"
              "UPDATE CUST SET N = 7 WHERE ID = 'C002';");
  // 'S1  ' is trimmed to 'S1', since the trigger finds the row by its key as it was inserted.
  EXPECT_EQ(files_.Scalar("PLAT", "SELECT group_concat(K || '|' || CUST, ',') FROM SALE"),
            "S1|C001,S2|c001");
  // Only trailing blanks go: ' Two  ' becomes ' Two'. The UPDATE on 'C002' finds the row because
  // the insert trigger had already trimmed 'C002 '.
  EXPECT_EQ(files_.Scalar("PLAT", "SELECT NAME || '|' || N FROM CUST WHERE ID = 'C002'"), " Two|7");
  EXPECT_THAT(Column(*engine,
                     "SELECT CUST.NAME FROM SALE INNER JOIN CUST ON SALE.CUST = CUST.ID "
                     "ORDER BY SALE.K"),
              ElementsAre("Acme", "Acme"));
  // A key that differs from a stored one only by its blanks is the same key.
  EXPECT_THROW(files_.Exec("PLAT", "INSERT INTO CUST VALUES ('c001  ', '', 3)"), std::exception);
  EXPECT_EQ(files_.Scalar("PLAT", "SELECT COUNT(*) FROM CUST"), "2");
  EXPECT_EQ(files_.Scalar("PLAT", "PRAGMA integrity_check"), "ok");
}

TEST_F(TextRulesFileTest, KeysThatWouldCollideLeaveTheFileAsItWasAndSayWhy) {
  files_.Exec("PLAT",
              "CREATE TABLE T (K TEXT NOT NULL); CREATE UNIQUE INDEX T_K ON T (K);"
              "INSERT INTO T VALUES ('abc'), ('ABC'), ('x ');");
  // 'abc' and 'ABC' collide once the index uses NOCASE.
  EXPECT_THAT([&] { Open(); },
              ThrowsMessage<DatabaseError>(
                  AllOf(HasSubstr("PLAT.sqlite"), HasSubstr("differ only in letter case"))));
  // Everything stays as before: user_version is 0, 'x ' is not trimmed, the table's SQL is
  // unchanged, and integrity_check still passes.
  EXPECT_EQ(files_.Scalar("PLAT", "PRAGMA user_version"), "0");
  EXPECT_EQ(files_.Scalar("PLAT", "SELECT COUNT(*) FROM T WHERE K = 'x '"), "1");
  EXPECT_EQ(files_.Scalar("PLAT", "SELECT sql FROM sqlite_schema WHERE name = 'T'"),
            "CREATE TABLE T (K TEXT NOT NULL)");
  EXPECT_EQ(files_.Scalar("PLAT", "PRAGMA integrity_check"), "ok");

  files_.Exec("PLAT", "DELETE FROM T WHERE K = 'ABC'");
  EXPECT_NO_THROW(Open());
  // 'X' finds the trimmed 'x' under NOCASE.
  EXPECT_EQ(files_.Scalar("PLAT", "SELECT COUNT(*) FROM T WHERE K = 'X'"), "1");
}

}  // namespace
}  // namespace tessary::db
