/*
 * Runs the connection and query components once per engine kind over real databases, then checks
 * connection-string parsing, engine choice from a registry file, ODBC connect texts and PostgreSQL
 * data sources without a fixture. For each parameterized test, SetUp builds PLAT with table T (row
 * 'a' fully set, row 'b' NULL in every non-key column) and D1 with ACRTA (one row A1/0001 under a
 * unique key), then opens db_ on them with code page 936. Query attaches new queries to db_, while
 * Count and files_->Scalar read through a separate client, so assertions see what was really
 * stored. pg() picks the SQL and messages of the PostgreSQL dialect where it differs.
 */
#include "dbaccess/vlado.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "dbaccess/engine.h"
#include "dbaccess/test_databases.h"
#include "platform/codepage.h"
#include "platform/date_time.h"

namespace tessary::db {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::ThrowsMessage;

// The component tests run once per engine over real SQLite files and PostgreSQL schemas.
class VladoTest : public ::testing::TestWithParam<EngineKind> {
 protected:
  // The skip check runs before files_ is built, so an engine that cannot be used here makes no
  // databases, and the reason from EngineAvailable becomes the skip message.
  void SetUp() override {
    if (std::string why; !EngineAvailable(GetParam(), &why)) GTEST_SKIP() << why;
    files_.emplace(GetParam());
    // T's declared types differ per dialect so that the same columns read back as kString,
    // kInteger, kFloat, kDateTime and kString; later tests rely on row 'b' being NULL in N, R, D
    // and S.
    files_->Exec("PLAT",
                 std::string(pg() ? "CREATE TABLE T (K varchar NOT NULL PRIMARY KEY, N integer, "
                                    "R double precision, D timestamp, S varchar);"
                                  : "CREATE TABLE T (K TEXT NOT NULL PRIMARY KEY, N INTEGER, "
                                    "R REAL, D DATETIME, S VARCHAR(20));") +
                     "INSERT INTO T VALUES ('a', 1, 1.5, '2024-03-01 10:20:30', 'x');"
                     "INSERT INTO T VALUES ('b', NULL, NULL, NULL, NULL);");
    // The unique index on (TA001, TA002) is what turns a second A1/0001 into a DuplicateKeyError
    // in later tests; TA017 10 and FLAG 1 are the starting values those tests compare against.
    files_->Exec("D1",
                 std::string(pg() ? "CREATE TABLE ACRTA (TA001 varchar NOT NULL, TA002 varchar "
                                    "NOT NULL, TA017 double precision, FLAG integer);"
                                  : "CREATE TABLE ACRTA (TA001 TEXT NOT NULL, TA002 TEXT NOT "
                                    "NULL, TA017 REAL, FLAG INTEGER);") +
                     "CREATE UNIQUE INDEX ACRTA_PK ON ACRTA (TA001, TA002);"
                     "INSERT INTO ACRTA VALUES ('A1', '0001', 10, 1);");
    // The string and code page are set before Open; the code-page tests expect texts converted
    // with 936 from the first statement on.
    db_.SetConnectionString(files_->ConnectionString());
    db_.SetCodePage(936);
    db_.Open();
  }

  // Returns a unique_ptr so a test can destroy a query mid-way, which also takes it out of db_'s
  // lists. Tests that look for a query name in an error message pass their own name instead of
  // "qryTest".
  std::unique_ptr<TVlADOQuery> Query(std::string_view sql, std::string name = "qryTest") {
    auto q = std::make_unique<TVlADOQuery>(std::move(name), &db_);
    q->SetSQLText(sql);
    return q;
  }

  // The table argument is pasted after FROM, so callers may pass a WHERE clause with it, as in "T
  // WHERE K = 'r1'"; the Scalar result is dereferenced, so the count query must give a row.
  int64_t Count(std::string_view database, std::string_view table) {
    return std::stoll(*files_->Scalar(database, "SELECT COUNT(*) FROM " + std::string(table)));
  }

  // True for any engine kind whose dialect is PostgreSQL, whichever way it connects.
  bool pg() const { return DialectOf(GetParam()) == Dialect::kPostgres; }
  // A number as a plain client of the engine shows it: SQLite writes a REAL 10 as 10.0.
  std::string Real(std::string_view whole) const { return std::string(whole) + (pg() ? "" : ".0"); }

  // Optional only so that SetUp can build it after the skip check. Members are destroyed in
  // reverse order, so db_ closes before the test databases go.
  std::optional<TestDatabases> files_;
  // Opened by SetUp; every query made by Query is attached to it.
  TVlADOConnection db_;
};

// Each parameterized test runs three times, named after EngineName; kinds that are not available
// skip in SetUp.
INSTANTIATE_TEST_SUITE_P(Engines, VladoTest,
                         ::testing::Values(EngineKind::kSqlite, EngineKind::kOdbc,
                                           EngineKind::kPostgres),
                         [](const auto& info) { return EngineName(info.param); });

// A catalog that does not exist makes Open fail with a message naming what to correct, and the
// connection stays closed.
TEST_P(VladoTest, OpensOnlyAnExistingDatabaseFileAndSaysWhatToFix) {
  TVlADOConnection missing;
  missing.SetConnectionString(files_->ConnectionString("NOPE"));
  if (pg()) {
    EXPECT_THAT([&] { missing.Open(); },
                ThrowsMessage<DatabaseError>(
                    AllOf(HasSubstr("database NOPE"), HasSubstr("has no schema of that name"))));
  } else {
    EXPECT_THAT([&] { missing.Open(); }, ThrowsMessage<DatabaseError>(AllOf(
                                             HasSubstr("NOPE.sqlite"), HasSubstr("does not exist"),
                                             HasSubstr("Initial Catalog"))));
  }
  EXPECT_FALSE(missing.Connected());
  // The failed open must leave no empty database file behind.
  EXPECT_FALSE(std::filesystem::exists(files_->dir() / "NOPE.sqlite"));
  // With no engine the connection answers "not open" instead of handing out an engine.
  EXPECT_THAT([&] { missing.engine(); }, ThrowsMessage<DatabaseError>(HasSubstr("not open")));
}

// One query exercises buffering, typed reads, NULL defaults and every cursor move over the two
// rows of T.
TEST_P(VladoTest, ReadsBufferedRowsWithFieldsByName) {
  auto q = Query("SELECT K, N, R, D, S, N * 2 AS TWICE, 'lit' AS L FROM T ORDER BY K");
  q->Open();
  ASSERT_TRUE(q->Active());
  EXPECT_EQ(q->RecordCount(), 2);
  EXPECT_FALSE(q->IsEmpty());
  EXPECT_FALSE(q->Eof());
  // Names compare without case: "k" finds column K.
  EXPECT_EQ(q->FieldByName("k").AsString(), "a");
  EXPECT_EQ(q->FieldByName("N").DataType(), FieldType::kInteger);
  EXPECT_EQ(q->FieldByName("n").AsInteger(), 1);
  EXPECT_EQ(q->FieldByName("R").DataType(), FieldType::kFloat);
  EXPECT_DOUBLE_EQ(q->FieldByName("R").AsFloat(), 1.5);
  EXPECT_EQ(q->FieldByName("D").DataType(), FieldType::kDateTime);
  EXPECT_EQ(q->FieldByName("D").AsDateTime(), *TryParseDateTime("2024-03-01 10:20:30"));
  EXPECT_EQ(q->FieldByName("S").DataType(), FieldType::kString);
  EXPECT_EQ(q->FieldByName("TWICE").AsInteger(), 2);
  EXPECT_EQ(q->FieldByName("L").AsString(), "lit");
  // Only SQLite derives a type from the values; other engines may report otherwise for an
  // expression, so the check is limited to it.
  if (GetParam() == EngineKind::kSqlite) {
    // Expressions have no declared type: the values give it.
    EXPECT_EQ(q->FieldByName("TWICE").DataType(), FieldType::kInteger);
  }
  EXPECT_EQ(q->Fields(0).Name(), "K");
  EXPECT_FALSE(q->FindField("nothing"));

  // A Field holds its query and column index, not a value, so after Next the same object reads row
  // 'b'.
  const Field key = q->FieldByName("K");
  q->Next();
  EXPECT_FALSE(q->Eof());
  EXPECT_EQ(key.AsString(), "b");  // a field follows the cursor
  // Row 'b' is NULL in all four columns; each As* call gives its type's zero instead of raising.
  for (const char* name : {"N", "R", "D", "S"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(q->FieldByName(name).IsNull());
    EXPECT_EQ(q->FieldByName(name).AsString(), "");
    EXPECT_EQ(q->FieldByName(name).AsInteger(), 0);
    EXPECT_EQ(q->FieldByName(name).AsFloat(), 0.0);
  }
  // Moving past the last row sets Eof but leaves 'b' current, so fields still read it.
  q->Next();
  EXPECT_TRUE(q->Eof());
  EXPECT_EQ(q->FieldByName("K").AsString(), "b");  // the last row stays current
  q->First();
  EXPECT_EQ(q->FieldByName("K").AsString(), "a");
  // Unlike First, Last sets Eof at once while making the last row current.
  q->Last();
  EXPECT_TRUE(q->Eof());
  EXPECT_EQ(q->FieldByName("K").AsString(), "b");

  EXPECT_THAT([&] { q->FieldByName("MISSING"); },
              ThrowsMessage<DatabaseError>(HasSubstr("Field 'MISSING' not found")));
  // Close drops the columns too, so even a name the query had raises "not found".
  q->Close();
  EXPECT_TRUE(q->Eof());
  EXPECT_THAT([&] { q->FieldByName("K"); },
              ThrowsMessage<DatabaseError>(HasSubstr("Field 'K' not found")));
}

// Checks the case-blind name index: duplicate names in other cases, near-miss names, a name of
// code-page bytes from 0x80 up, and lone punctuation characters must all resolve to the right
// column or to none.
TEST_P(VladoTest, FieldByNameTakesTheFirstColumnOfANameWhateverTheCaseAndFollowsNewColumns) {
  const std::string wide = Ansi("客户");  // a name in the code page, bytes from 0x80 up
  auto q = Query("SELECT K AS Name, N AS NAME, 'x' AS Name2, S AS " + wide + ", R AS z_ FROM T " +
                 "WHERE K = 'a'");
  q->Open();
  struct Case {
    std::string name;
    int index;  // -1: no such column
  };
  // Name (0) and NAME (1) fold to the same name, so every case of "name" gives 0, the first
  // column; "Nam" and "Name22" are prefixes or extensions that must not match Name or Name2.
  const Case cases[] = {{"name", 0}, {"NAME", 0}, {"nAmE", 0}, {"Name2", 2}, {"NAME2", 2},
                        {wide, 3},   {"Z_", 4},   {"z_", 4},   {"Nam", -1},  {"Name22", -1},
                        {"", -1},    {"[", -1},   {"~", -1},   {"\x7f", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Field> f = q->FindField(c.name);
    ASSERT_EQ(f.has_value(), c.index >= 0);
    if (f) {
      // Field has no equality, so a match is checked by comparing names with the expected
      // column's.
      EXPECT_EQ(f->Name(), q->Fields(c.index).Name());
    }
  }
  EXPECT_EQ(q->FieldByName("name").AsString(), "a");
  // Row 'a' has S = 'x', aliased to the code-page name.
  EXPECT_EQ(q->FieldByName(wide).AsString(), "x");

  // Opened again with other columns, the names are those of the new statement.
  q->SetSQLText("SELECT N AS NAME, K AS OTHER FROM T WHERE K = 'a'");
  q->Open();
  EXPECT_EQ(q->FieldByName("Name").AsInteger(), 1);
  EXPECT_EQ(q->FieldByName("other").AsString(), "a");
  EXPECT_FALSE(q->FindField("Name2"));
  EXPECT_FALSE(q->FindField(wide));
}

// Repeats what the framework does between executions, Close, UnPrepare, new value, Open, three
// times; because UnPrepare keeps the compiled statement, CompileCount stays at its value after the
// first Open.
TEST_P(VladoTest, UnpreparingAndPreparingAgainReusesTheCompiledStatement) {
  Engine& engine = db_.engine();
  auto q = Query("SELECT K FROM T WHERE K = :K");
  q->Prepare();
  q->GetParam(0).SetAsString("a");
  q->Open();
  const int64_t compiled = engine.CompileCount();
  // What the framework does before every execution with new values.
  for (const char* key : {"b", "a", "b"}) {
    SCOPED_TRACE(key);
    q->Close();
    q->UnPrepare();
    q->GetParam(0).SetAsString(key);
    q->Open();
    EXPECT_EQ(q->FieldByName("K").AsString(), key);
  }
  EXPECT_EQ(engine.CompileCount(), compiled);
}

// With no rows, Eof is true at once, yet the column is still known and its value reads as NULL.
TEST_P(VladoTest, EmptyResultIsAtItsEnd) {
  auto q = Query("SELECT K FROM T WHERE K = 'none'");
  q->Open();
  EXPECT_TRUE(q->IsEmpty());
  EXPECT_TRUE(q->Eof());
  EXPECT_EQ(q->RecordCount(), 0);
  EXPECT_TRUE(q->FieldByName("K").IsNull());
}

// A query used again for other statements shows each statement's own columns: none left from
// the statement before, and a statement without rows is refused by Open also after one with
// rows.
TEST_P(VladoTest, AQueryUsedAgainHasOnlyTheColumnsOfItsNewStatement) {
  auto q = Query("SELECT K, N FROM T ORDER BY K");
  q->Open();
  ASSERT_EQ(q->FieldCount(), 2);
  // The rows are ordered by K, so this is 'a'; the last Open must give the same.
  const std::string first = q->Fields(0).AsString();
  q->SetSQLText("SELECT N FROM T ORDER BY K");
  q->Open();
  ASSERT_EQ(q->FieldCount(), 1);
  EXPECT_FALSE(q->FindField("K").has_value());
  // An UPDATE through Open raises, and the failed Open still leaves no columns and an inactive
  // query.
  q->SetSQLText("UPDATE T SET N = N WHERE K = 'none'");
  EXPECT_THROW(q->Open(), DatabaseError);
  EXPECT_EQ(q->FieldCount(), 0);
  EXPECT_FALSE(q->Active());
  q->SetSQLText("SELECT K FROM T ORDER BY K");
  q->Open();
  EXPECT_EQ(q->Fields(0).AsString(), first);
}

// Checks positional binding of each value kind, NULL through Clear, and the changed-row counts
// ExecSQL gives.
TEST_P(VladoTest, BindsPlaceholdersByPositionAndCountsChangedRows) {
  // The statement spans a "\r\n" line end; the five placeholders are still found in order.
  auto insert = Query("INSERT INTO T (K, N, R, D, S)\r\nVALUES (:K, :N, :R, :D, :S)");
  ASSERT_EQ(insert->GetParamsCount(), 5);
  insert->GetParam(0).SetAsString("c");
  insert->GetParam(1).SetAsInteger(7);
  insert->GetParam(2).SetAsFloat(2.25);
  insert->GetParam(3).SetAsDateTime(*TryParseDateTime("2024-12-31 23:59:58"));
  // Clear leaves the value unassigned and NULL, so S is stored as NULL.
  insert->GetParam(4).Clear();
  EXPECT_EQ(insert->ExecSQL(), 1);

  auto q = Query("SELECT N, R, D, S FROM T WHERE K = :k");
  // The text writes ":k"; ParamByName finds it as "K" because names compare without case.
  q->ParamByName("K").SetAsString("c");
  q->Open();
  EXPECT_EQ(q->FieldByName("N").AsInteger(), 7);
  EXPECT_DOUBLE_EQ(q->FieldByName("R").AsFloat(), 2.25);
  EXPECT_EQ(q->FieldByName("D").AsDateTime(), *TryParseDateTime("2024-12-31 23:59:58"));
  EXPECT_TRUE(q->FieldByName("S").IsNull());

  // After the insert, T holds 'a', 'b' and 'c', none equal to 'zzz', so all three rows change.
  auto update = Query("UPDATE T SET S = :s WHERE K <> :k");
  update->GetParam(0).SetValue(Variant(int32_t{5}));  // an integer value binds as an integer
  update->GetParam(1).SetAsString("zzz");
  EXPECT_EQ(update->ExecSQL(), 3);
  EXPECT_EQ(Query("DELETE FROM T WHERE K = 'none'")->ExecSQL(), 0);
  // A statement that touches no rows, like CREATE TABLE, counts 0.
  EXPECT_EQ(Query("CREATE TABLE U (A INTEGER)")->ExecSQL(), 0);
  // The integer bound into the text column is read back as a text '5' under both dialects, which
  // the type name prefixed to the value shows.
  EXPECT_EQ(*files_->Scalar("PLAT", pg() ? "SELECT pg_typeof(S) || S FROM T WHERE K = 'a'"
                                         : "SELECT typeof(S) || S FROM T WHERE K = 'a'"),
            pg() ? "character varying5" : "text5");
}

// Of the four ":key" spellings only the first two are placeholders: the third is inside a string
// literal and the fourth inside a comment, hence 2.
TEST_P(VladoTest, EachPlaceholderOccurrenceIsAParameter) {
  auto q = Query("SELECT K FROM T WHERE K = :key OR S = :KEY OR ':key' = S -- :key\n");
  ASSERT_EQ(q->GetParamsCount(), 2);
  EXPECT_EQ(q->GetParam(1).Name(), "KEY");
  // A name set once through ParamByName serves its other occurrences.
  q->ParamByName("key").SetAsString("x");
  q->Open();
  ASSERT_EQ(q->RecordCount(), 1);
  EXPECT_EQ(q->FieldByName("K").AsString(), "a");
  q->Close();
  // Occurrences given values of their own keep them.
  q->GetParam(0).SetAsString("b");
  q->GetParam(1).SetAsString("nothing");
  q->Open();
  ASSERT_EQ(q->RecordCount(), 1);
  EXPECT_EQ(q->FieldByName("K").AsString(), "b");

  EXPECT_THAT([&] { q->ParamByName("other"); },
              ThrowsMessage<DatabaseError>(HasSubstr("Parameter 'other' not found")));
}

// Checks that editing the text closes and unprepares the query and keeps values only where a
// placeholder keeps its position and name.
TEST_P(VladoTest, ChangingTheTextKeepsValuesOfPlaceholdersThatStay) {
  auto q = Query("SELECT K FROM T WHERE K = :A AND N = :B");
  q->ParamByName("A").SetAsString("a");
  q->ParamByName("B").SetAsInteger(1);
  q->Prepare();
  q->Open();
  EXPECT_EQ(q->RecordCount(), 1);
  // Position 0 is still ":A" and keeps 'a'; position 1 changes from ":B" to ":C", so it starts
  // NULL.
  q->SetSQLLine(0, "SELECT K FROM T WHERE K = :A AND R = :C");
  EXPECT_FALSE(q->Active());
  EXPECT_FALSE(q->Prepared());
  EXPECT_EQ(q->ParamByName("A").Value().ToText(), "a");
  EXPECT_TRUE(q->ParamByName("C").Value().IsNull());
  EXPECT_EQ(q->SQLText(), "SELECT K FROM T WHERE K = :A AND R = :C\r\n");
  // Both "\r\n" and "\n" split lines, and the trailing line end adds no empty fourth line, so
  // three lines come out with ":A" still first.
  q->SetSQLText("SELECT K\r\nFROM T\nWHERE K = :A\r\n");
  EXPECT_EQ(q->SQLLineCount(), 3);
  EXPECT_EQ(q->SQLLine(2), "WHERE K = :A");
  EXPECT_EQ(q->ParamByName("A").Value().ToText(), "a");
  EXPECT_THAT([&] { q->SQLLine(3); }, ThrowsMessage<DatabaseError>(HasSubstr("line 3")));
}

// Checks that a prepared statement compiles once across runs and that separate queries with the
// same text share one compiled statement.
TEST_P(VladoTest, CompilesAPreparedStatementOnceAndSharesCompiledTexts) {
  Engine& engine = db_.engine();
  auto insert = Query("INSERT INTO T (K, N) VALUES (:K, :N)");
  insert->Prepare();
  // Preparing compiles nothing yet, like ADO: the text may still hold an unresolved marker.
  EXPECT_TRUE(insert->Prepared());
  const int64_t before = engine.CompileCount();
  for (int i = 0; i < 5; ++i) {
    insert->GetParam(0).SetAsString("k" + std::to_string(i));
    insert->GetParam(1).SetAsInteger(i);
    EXPECT_EQ(insert->ExecSQL(), 1);
  }
  // Five executions with new values cost one compile, done by the first ExecSQL.
  EXPECT_EQ(engine.CompileCount(), before + 1);
  EXPECT_EQ(Count("PLAT", "T WHERE K LIKE 'k%'"), 5);

  // Queries made at run time with the same text share the compiled statement.
  const int64_t shared = engine.CompileCount();
  struct Case {
    int min;
    int count;  // of k0..k4 (N 0..4) and 'a' (N 1)
  };
  // T now holds k0..k4 with N 0..4, 'a' with N 1 and 'b' with NULL: N >= 0 counts 5 + 1 = 6, N >=
  // 1 counts k1..k4 and 'a' = 5, N >= 2 counts k2..k4 = 3.
  for (const Case c : {Case{0, 6}, Case{1, 5}, Case{2, 3}}) {
    auto q = Query("SELECT COUNT(*) AS C FROM T WHERE N >= :N");
    q->GetParam(0).SetAsInteger(c.min);
    q->Open();
    EXPECT_EQ(q->FieldByName("C").AsInteger(), c.count);
  }
  // Three fresh queries of one text compile once between them.
  EXPECT_EQ(engine.CompileCount(), shared + 1);
}

// Checks that a transaction spans every query of the connection, including an attached database,
// and that misuse of the transaction calls raises.
TEST_P(VladoTest, CommitKeepsAndRollbackUndoesTheWorkOfEveryQuery) {
  auto insert = Query("INSERT INTO T (K) VALUES (:K)");
  EXPECT_FALSE(db_.InTransaction());
  db_.StartTransaction();
  EXPECT_TRUE(db_.InTransaction());
  // The first statement of a transaction may still attach the database it names.
  Query("UPDATE D1.dbo.ACRTA SET TA017 = 99")->ExecSQL();
  insert->GetParam(0).SetAsString("r1");
  insert->ExecSQL();
  // One transaction at a time: a second start raises while the first is active.
  EXPECT_THAT([&] { db_.StartTransaction(); },
              ThrowsMessage<DatabaseError>(HasSubstr("already active")));
  db_.Rollback();
  EXPECT_FALSE(db_.InTransaction());
  EXPECT_EQ(Count("PLAT", "T WHERE K = 'r1'"), 0);
  // The rollback also undid the update in D1, so TA017 is back at its starting 10.
  EXPECT_EQ(*files_->Scalar("D1", "SELECT TA017 FROM ACRTA"), Real("10"));

  db_.StartTransaction();
  insert->GetParam(0).SetAsString("c1");
  insert->ExecSQL();
  Query("UPDATE D1..ACRTA SET TA017 = 11")->ExecSQL();
  db_.Commit();
  EXPECT_EQ(Count("PLAT", "T WHERE K = 'c1'"), 1);
  // Commit kept the work of both queries: the new key in PLAT and TA017 11 in D1.
  EXPECT_EQ(*files_->Scalar("D1", "SELECT TA017 FROM ACRTA"), Real("11"));
  // A transaction without statements ends without touching the database.
  db_.StartTransaction();
  db_.Commit();
  // The empty transaction did end, so a second Commit and a Rollback find none.
  EXPECT_THAT([&] { db_.Commit(); }, ThrowsMessage<DatabaseError>(HasSubstr("no transaction")));
  EXPECT_THAT([&] { db_.Rollback(); }, ThrowsMessage<DatabaseError>(HasSubstr("no transaction")));
}

// Runs units of work that commit or roll back whole: a duplicate key inside a unit rolls back the
// rows the unit had already inserted.
TEST_P(VladoTest, UnitOfWorkRolledBackAfterAnErrorLeavesNothingAndTheNextOneCommits) {
  auto insert = Query("INSERT INTO D1.dbo.ACRTA (TA001, TA002) VALUES ('A1', :TA002)");
  insert->GetParam(0).SetAsString("0001");
  EXPECT_THROW(insert->ExecSQL(), DuplicateKeyError);  // attaches D1 outside the units
  // The second unit's second number is taken: the whole unit goes.
  const std::pair<std::string, std::string> units[] = {{"0009", "0002"}, {"0010", "0001"}};
  for (const auto& [first, second] : units) {
    SCOPED_TRACE(first);
    db_.StartTransaction();
    try {
      for (const std::string& number : {first, second}) {
        insert->GetParam(0).SetAsString(number);
        insert->ExecSQL();
      }
      db_.Commit();
    } catch (const DatabaseError&) {
      db_.Rollback();
    }
  }
  // What stays is the starting 0001 plus the first unit's 0002 and 0009, in key order.
  EXPECT_EQ(*files_->Scalar("D1", pg() ? "SELECT string_agg(TA002, ',' ORDER BY TA002) FROM ACRTA"
                                       : "SELECT group_concat(TA002, ',') FROM (SELECT TA002 "
                                         "FROM ACRTA ORDER BY TA002)"),
            "0001,0002,0009");
  EXPECT_FALSE(db_.InTransaction());
}

// Checks that units of work that read D1 and then write it survive another connection committing
// short write transactions on D1 at the same time, with no error in 200 units.
TEST_P(VladoTest, ATransactionWaitsForAnotherWritersLockOnADatabaseItReadFirst) {
  EXPECT_EQ(Count("D1", "ACRTA"), 1);
  // Attaching D1 here keeps the attach out of the transactions below, which could otherwise not
  // attach it.
  Query("SELECT COUNT(*) N FROM D1.dbo.ACRTA")->Open();  // attaches D1
  // Another connection commits short transactions on D1 while units of work read and then
  // write it, as a document does.
  std::atomic<bool> stop = false;
  std::thread other([&] {
    for (int n = 0; !stop; ++n) {
      // Each other-client transaction takes its write lock at BEGIN under SQLite; the 1 ms pause
      // leaves gaps for the units to run.
      files_->Exec("D1", std::string(pg() ? "BEGIN;" : "BEGIN IMMEDIATE;") +
                             " UPDATE ACRTA SET FLAG = FLAG + 1; COMMIT;");
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  auto read = Query("SELECT COUNT(*) N FROM D1.dbo.ACRTA WHERE TA001 = 'B1'");
  auto insert = Query("INSERT INTO D1.dbo.ACRTA (TA001, TA002) VALUES ('B1', :TA002)");
  std::string failure;
  // The loop stops at the first failure so the message reported is the first one seen.
  for (int unit = 0; unit < 200 && failure.empty(); ++unit) {
    db_.StartTransaction();
    try {
      // Opening an open query does nothing, so the read is closed first to run again inside this
      // unit.
      read->Close();
      read->Open();
      // Unit numbers 0..199 give distinct TA002 values, so every insert is new and 200 B1 rows
      // must exist at the end.
      insert->GetParam(0).SetAsString(std::to_string(unit));
      insert->ExecSQL();
      db_.Commit();
    } catch (const DatabaseError& e) {
      failure = e.what();
      db_.Rollback();
    }
  }
  stop = true;
  other.join();
  EXPECT_EQ(failure, "");
  EXPECT_EQ(Count("D1", "ACRTA WHERE TA001 = 'B1'"), 200);
}

// Checks each way a statement can name a database, including the connection's own, and that an
// attached database takes part in transactions.
TEST_P(VladoTest, AttachesACompanyDatabaseNamedInAStatement) {
  struct Case {
    std::string_view sql;
    std::string_view want;
  };
  // ".dbo.T" with an empty database name and "PLAT..T" both mean the connection's own catalog; the
  // "top  1" case has doubled spaces and its DESC order makes 'b' the single row.
  const Case cases[] = {
      {"SELECT TA002 FROM D1.dbo.ACRTA WHERE TA001 = 'A1'", "0001"},
      {"SELECT TA002 FROM D1..ACRTA ACRTA WHERE ACRTA.TA001 = 'A1'", "0001"},
      {"SELECT D1.dbo.ACRTA.TA002 FROM D1.dbo.ACRTA JOIN PLAT.dbo.T ON K = 'a'", "0001"},
      {"SELECT K FROM .dbo.T WHERE K = 'a'", "a"},
      {"SELECT top  1  K FROM PLAT..T ORDER BY K DESC", "b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    auto q = Query(c.sql);
    q->Open();
    EXPECT_EQ(q->Fields(0).AsString(), c.want);
  }
  // Once attached, the company database takes part in transactions.
  db_.StartTransaction();
  // FLAG starts at 1, so (1 % 999) + 1 stores 2.
  Query("UPDATE D1.dbo.ACRTA SET FLAG=(convert(int,D1.dbo.ACRTA.FLAG))%999+1")->ExecSQL();
  db_.Commit();
  EXPECT_EQ(*files_->Scalar("D1", "SELECT FLAG FROM ACRTA"), "2");

  // PostgreSQL keeps databases as schemas: a lower-case "d1" still finds D1, and the test ends
  // here because the file checks below do not apply.
  if (pg()) {
    // A schema is found whatever the case of its name; one that does not exist is named.
    auto q = Query("SELECT TA002 FROM d1..ACRTA");
    q->Open();
    EXPECT_EQ(q->Fields(0).AsString(), "0001");
    EXPECT_THAT([&] { Query("SELECT * FROM D9.dbo.ACRTA")->Open(); },
                ThrowsMessage<DatabaseError>(
                    AllOf(HasSubstr("database D9"), HasSubstr("has no schema of that name"))));
    return;
  }
  // A missing database file fails the statement and, as checked next, is not created.
  EXPECT_THAT(
      [&] { Query("SELECT * FROM D9.dbo.ACRTA")->Open(); },
      ThrowsMessage<DatabaseError>(AllOf(HasSubstr("D9.sqlite"), HasSubstr("does not exist"))));
  EXPECT_FALSE(std::filesystem::exists(files_->dir() / "D9.sqlite"));
  // D2 is made only now, so the connection has not attached it yet.
  files_->Exec("D2", "CREATE TABLE X (A INTEGER)");
  db_.StartTransaction();
  // Running a statement first puts the transaction underway, after which naming D2 for the first
  // time raises.
  Query("DELETE FROM T WHERE K = 'none'")->ExecSQL();
  EXPECT_THAT([&] { Query("SELECT * FROM D2..X")->Open(); },
              ThrowsMessage<DatabaseError>(HasSubstr("inside a transaction")));
  db_.Rollback();
  // A database name that is a path is refused before any file is touched.
  EXPECT_THAT([&] { Query("SELECT * FROM [../x].dbo.T")->Open(); },
              ThrowsMessage<DatabaseError>(HasSubstr("plain database name")));
}

// Checks that only a broken unique key raises DuplicateKeyError and that other constraint failures
// stay plain DatabaseErrors.
TEST_P(VladoTest, BrokenUniqueKeyRaisesDuplicateKeyError) {
  auto insert = Query("INSERT INTO D1.dbo.ACRTA (TA001, TA002) VALUES (:TA001, :TA002)");
  insert->GetParam(0).SetAsString("A1");
  insert->GetParam(1).SetAsString("0001");
  try {
    insert->ExecSQL();
    FAIL() << "the second A1-0001 was inserted";
  } catch (const DuplicateKeyError& e) {
    // PostgreSQL skips the row (see TsqlToPostgres), which the engine reports.
    EXPECT_THAT(e.what(), HasSubstr(pg() ? "same key" : "UNIQUE"));
    // The error list is empty only under PostgreSQL, where the skipped row is reported by the
    // engine itself rather than by a database error.
    EXPECT_EQ(e.Errors().empty(), pg());
  }
  insert->GetParam(1).SetAsString("0002");
  // The same query with a free key inserts one row, so the failed run left it usable.
  EXPECT_EQ(insert->ExecSQL(), 1);
  // Other constraint failures are plain database errors.
  auto null_key = Query("INSERT INTO T (K) VALUES (NULL)");
  EXPECT_THROW(null_key->ExecSQL(), DatabaseError);
  // The DuplicateKeyError handler comes first because a DatabaseError handler would also catch a
  // DuplicateKeyError.
  try {
    null_key->ExecSQL();
  } catch (const DuplicateKeyError&) {
    ADD_FAILURE() << "a NOT NULL failure reported as a duplicate key";
  } catch (const DatabaseError& e) {
    EXPECT_THAT(e.what(), HasSubstr(pg() ? "not-null" : "NOT NULL"));
  }
}

// Checks that texts are converted between code page 936 and the database's UTF-8 for bound values,
// literals in the statement, column aliases and comparisons.
TEST_P(VladoTest, TextsTravelInTheConnectionsCodePage) {
  const std::string gbk = Utf8ToCodePage("发票客户", 936);
  // Guards that the conversion changed the bytes, else the checks below would prove nothing.
  ASSERT_NE(gbk, "发票客户");
  auto insert = Query("INSERT INTO T (K, S) VALUES (:K, :S)");
  insert->GetParam(0).SetAsString("cn");
  insert->GetParam(1).SetAsString(gbk);
  insert->ExecSQL();
  // The same text written as a literal inside the statement, not bound, must be converted too.
  Query("INSERT INTO T (K, S) VALUES ('cn2', '" + gbk + "')")->ExecSQL();
  // The file holds UTF-8.
  EXPECT_EQ(*files_->Scalar("PLAT", "SELECT S FROM T WHERE K = 'cn'"), "发票客户");
  EXPECT_EQ(*files_->Scalar("PLAT", "SELECT S FROM T WHERE K = 'cn2'"), "发票客户");
  // Reading gives the same bytes back, in values, names and comparisons.
  auto q = Query("SELECT S AS " + Utf8ToCodePage("名称", 936) + " FROM T WHERE S = :S ORDER BY K");
  q->GetParam(0).SetAsString(gbk);
  q->Open();
  // The bound code-page text matches both stored rows, so the comparison also ran on converted
  // text.
  ASSERT_EQ(q->RecordCount(), 2);
  EXPECT_EQ(q->Fields(0).Name(), Utf8ToCodePage("名称", 936));
  EXPECT_EQ(q->Fields(0).AsString(), gbk);
}

// Checks that a value longer than one fetch buffer arrives complete and unchanged.
TEST_P(VladoTest, LongTextsArriveWhole) {
  // Longer than one fetch buffer, with double-byte characters across the buffer borders.
  std::string text;
  while (text.size() < 20000) text += "x" + Utf8ToCodePage("发票", 936);
  auto insert = Query("INSERT INTO T (K, S) VALUES ('long', :S)");
  insert->GetParam(0).SetAsString(text);
  insert->ExecSQL();
  auto q = Query("SELECT S FROM T WHERE K = 'long'");
  q->Open();
  EXPECT_EQ(q->FieldByName("S").AsString(), text);
}

// Checks that DataSet lists open queries in opening order and that closing or destroying a query
// removes it.
TEST_P(VladoTest, ListsItsOpenQueriesInOpeningOrder) {
  auto first = Query("SELECT K FROM T", "first");
  auto second = Query("SELECT N FROM T", "second");
  second->Open();
  first->Open();
  {
    auto third = Query("SELECT R FROM T", "third");
    third->Open();
    EXPECT_EQ(db_.DataSetCount(), 3);
  }
  ASSERT_EQ(db_.DataSetCount(), 2);
  EXPECT_EQ(db_.DataSet(0).Name(), "second");
  EXPECT_EQ(db_.DataSet(1).Name(), "first");
  // The framework closes the data sets one by one before a reconnect.
  while (db_.DataSetCount() > 0) db_.DataSet(0).Close();
  EXPECT_FALSE(second->Active());
  // With no open queries any index is out of range.
  EXPECT_THAT([&] { db_.DataSet(0); }, ThrowsMessage<DatabaseError>(HasSubstr("out of range")));
}

// Checks that closing the connection keeps buffered rows, refuses to open queries, and that after
// reconnecting a prepared query compiles again and stays prepared.
TEST_P(VladoTest, ReconnectingRecompilesPreparedStatements) {
  auto q = Query("SELECT K FROM T WHERE K = :K");
  q->Prepare();
  q->GetParam(0).SetAsString("a");
  q->Open();
  db_.Close();
  EXPECT_FALSE(db_.Connected());
  EXPECT_EQ(q->FieldByName("K").AsString(), "a");  // rows stay readable
  q->Close();
  // The query keeps its connection pointer, but the connection has no engine, so Open raises "not
  // open".
  EXPECT_THAT([&] { q->Open(); }, ThrowsMessage<DatabaseError>(HasSubstr("not open")));
  db_.Open();
  q->Open();
  EXPECT_EQ(q->RecordCount(), 1);
  EXPECT_TRUE(q->Prepared());
}

// Checks that each kind of failure carries the engine's message or the component's own reason.
TEST_P(VladoTest, ReportsStatementErrorsWithTheEnginesMessage) {
  struct Case {
    std::string_view sql;
    std::string_view message;
  };
  const Case cases[] = {
      {"SELECT * FROM NO_SUCH_TABLE", pg() ? "does not exist" : "no such table"},
      {"SELEKT 1", "syntax error"},
      {"UPDATE T SET N = 1 WHERE K = 'none'", "returns no rows"},
      {" \r\n", "no statement"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_THAT([&] { Query(c.sql)->Open(); }, ThrowsMessage<DatabaseError>(HasSubstr(c.message)));
  }
  // A query without a connection names itself in the error.
  TVlADOQuery orphan("qryOrphan");
  orphan.AddSQL("SELECT 1");
  EXPECT_THAT([&] { orphan.Open(); },
              ThrowsMessage<DatabaseError>(AllOf(HasSubstr("qryOrphan"), HasSubstr("connection"))));
}

// Checks that a write sent ahead that fails leaves the transaction active for the caller's
// rollback, is reported by the next statement or by Commit, and that the connection then works
// again.
TEST_P(VladoTest, AWriteSentAheadThatFailsRollsTheTransactionBackAndIsNamedInTheError) {
  auto good = Query("UPDATE T SET S = 'changed' WHERE K = 'a'", "qryGood");
  auto bad = Query("UPDATE T SET K = NULL WHERE K = 'b'", "qryNullKey");
  auto read = Query("SELECT COUNT(*) AS N FROM T", "qryRead");
  for (const bool at_commit : {false, true}) {
    SCOPED_TRACE(at_commit ? "raised by the commit" : "raised by the next read");
    db_.StartTransaction();
    good->ExecSQLAhead();
    std::string message;
    try {
      // Under the embedded engines this raises at once, so the expectation below runs only where
      // the write really went ahead.
      bad->ExecSQLAhead();
      // A server sends both ahead: the failure comes with what is run next.
      EXPECT_TRUE(pg()) << "the embedded engines run it at once";
      if (at_commit) {
        db_.Commit();
      } else {
        read->Open();
      }
    } catch (const DatabaseError& e) {
      message = e.what();
    }
    EXPECT_THAT(message, HasSubstr(pg() ? "null value" : "NULL"));
    if (pg()) {
      EXPECT_THAT(message, ::testing::StartsWith("qryNullKey: "));
    }
    // The failure does not end the transaction; the caller must still roll back.
    EXPECT_TRUE(db_.InTransaction());
    db_.Rollback();
    // Closed so the next round's Open actually runs the read.
    read->Close();
    // The rollback undid the good write too, so S is still 'x'.
    EXPECT_EQ(*files_->Scalar("PLAT", "SELECT S FROM T WHERE K = 'a'"), "x");
  }
  // The connection goes on: the next transaction sends the same write ahead and commits it.
  db_.StartTransaction();
  good->ExecSQLAhead();
  db_.Commit();
  EXPECT_EQ(*files_->Scalar("PLAT", "SELECT S FROM T WHERE K = 'a'"), "changed");
  // Outside a transaction it runs at once.
  auto bad_alone = Query("UPDATE T SET K = NULL WHERE K = 'b'", "qryAlone");
  // Without a transaction nothing is sent ahead, so the failure is raised by ExecSQLAhead itself.
  EXPECT_THROW(bad_alone->ExecSQLAhead(), DatabaseError);
}

// Checks that queries opened together give the same rows as opened alone, see writes sent ahead,
// and that a failing read leaves none of them open.
TEST_P(VladoTest, ReadsOpenedTogetherGiveWhatEachGivesAlone) {
  auto row = Query("SELECT K, N FROM T WHERE K = :K", "qryRow");
  auto count = Query("SELECT COUNT(*) AS C FROM T WHERE S IS NULL", "qryCount");
  auto bad = Query("SELECT * FROM NO_SUCH_TABLE", "qryBad");
  TVlADOQuery* const both[] = {row.get(), count.get()};
  row->GetParam(0).SetAsString("a");
  TVlADOQuery::OpenTogether(both);
  EXPECT_EQ(row->FieldByName("N").AsInteger(), 1);
  // Row 'a' has N 1, and only row 'b' has S NULL.
  EXPECT_EQ(count->FieldByName("C").AsInteger(), 1);

  // Inside a transaction they see the writes sent ahead before them.
  row->Close();
  count->Close();
  db_.StartTransaction();
  // The ahead write makes S NULL on 'a' and N 7, so the reads opened together see N 7 and two NULL
  // rows.
  Query("UPDATE T SET S = NULL, N = 7 WHERE K = 'a'")->ExecSQLAhead();
  TVlADOQuery::OpenTogether(both);
  EXPECT_EQ(row->FieldByName("N").AsInteger(), 7);
  EXPECT_EQ(count->FieldByName("C").AsInteger(), 2);
  db_.Rollback();

  // A failure, first or last, is raised; none of them stays open, and the connection goes on.
  for (const bool bad_first : {true, false}) {
    SCOPED_TRACE(bad_first ? "failing read first" : "failing read last");
    row->Close();
    // The failing read is placed first and then last, so both orders must close every query of the
    // call.
    TVlADOQuery* const with_bad[] = {bad_first ? bad.get() : row.get(),
                                     bad_first ? row.get() : bad.get()};
    EXPECT_THAT([&] { TVlADOQuery::OpenTogether(with_bad); },
                ThrowsMessage<DatabaseError>(HasSubstr(pg() ? "does not exist" : "no such table")));
    EXPECT_FALSE(row->Active());
    EXPECT_FALSE(bad->Active());
    // The connection goes on: the same read opened alone succeeds.
    row->Open();
    EXPECT_EQ(row->FieldByName("N").AsInteger(), 1);
  }
}

// Checks that reads and an insert sent in one call give the rows as they were before the insert,
// that a taken key comes back as nullopt without raising, and which queries stay open on other
// failures.
TEST_P(VladoTest, ReadsThenAnInsertTellATakenKeyAndKeepTheReadsWhenOnlyTheInsertFails) {
  auto row = Query("SELECT K, N FROM T WHERE K = :K", "qryRow");
  auto count = Query("SELECT COUNT(*) AS C FROM D1..ACRTA", "qryCount");
  auto insert = Query("INSERT INTO D1.dbo.ACRTA (TA001, TA002) VALUES (:TA001, :TA002)", "qryIns");
  TVlADOQuery* const reads[] = {row.get(), count.get()};
  row->GetParam(0).SetAsString("a");
  db_.StartTransaction();
  struct Case {
    std::string_view number;
    std::optional<int64_t> want;  // nullopt: the key was taken
    int64_t rows_before;          // what the read before the insert counts
  };
  // ACRTA starts with 0001: inserting 0002 changes 1 row with one row counted before it; 0001 is
  // taken, giving nullopt, with two rows counted; 0003 then changes 1 row, and its read counts two
  // because the taken key added nothing.
  for (const Case& c : {Case{"0002", 1, 1}, Case{"0001", std::nullopt, 2}, Case{"0003", 1, 2}}) {
    SCOPED_TRACE(c.number);
    row->Close();
    count->Close();
    insert->GetParam(0).SetAsString("A1");
    insert->GetParam(1).SetAsString(c.number);
    EXPECT_EQ(TVlADOQuery::OpenTogetherThenExecute(reads, *insert), c.want);
    // The reads ran before the insert, in the same transaction.
    EXPECT_EQ(row->FieldByName("N").AsInteger(), 1);
    EXPECT_EQ(count->FieldByName("C").AsInteger(), c.rows_before);
  }
  // A taken key left the transaction usable: what went in is committed.
  db_.Commit();
  // The commit keeps 0001 plus 0002 and 0003.
  EXPECT_EQ(Count("D1", "ACRTA"), 3);

  // Another failure of the insert is raised after the reads are open; a failing read is raised
  // with none of them open.
  auto null_key = Query("INSERT INTO T (K) VALUES (NULL)", "qryNullKey");
  row->Close();
  count->Close();
  // Outside a transaction, the failure of the insert is raised with both reads already open.
  EXPECT_THROW(TVlADOQuery::OpenTogetherThenExecute(reads, *null_key), DatabaseError);
  EXPECT_TRUE(row->Active());
  EXPECT_TRUE(count->Active());
  auto bad = Query("SELECT * FROM NO_SUCH_TABLE", "qryBad");
  TVlADOQuery* const with_bad[] = {row.get(), bad.get()};
  row->Close();
  // The read of a missing table fails before the insert's outcome matters, and no read stays open.
  EXPECT_THROW(TVlADOQuery::OpenTogetherThenExecute(with_bad, *insert), DatabaseError);
  EXPECT_FALSE(row->Active());
  EXPECT_FALSE(bad->Active());
}

// Checks that rows read with the commit are used only by the next Open with the same values and
// nothing run between, and never after a rollback or a failed commit.
TEST_P(VladoTest, AReadRunAfterTheCommitIsTakenOnlyForTheSameValuesWithNothingRunBetween) {
  auto read = Query("SELECT S FROM T WHERE K = :K", "qryRead");
  auto write = Query("UPDATE T SET S = :S WHERE K = 'a'", "qryWrite");
  // Writes S ahead, registers the read of that key to run after the commit, and commits.
  const auto commit_with_read = [&](std::string_view s, std::string_view key) {
    db_.StartTransaction();
    write->GetParam(0).SetAsString(s);
    write->ExecSQLAhead();
    read->OpenAfterCommit({Variant(key)});
    db_.Commit();
  };
  // Closes first because opening an open query does nothing.
  const auto open = [&](std::string_view key) {
    read->Close();
    read->GetParam(0).SetAsString(key);
    read->Open();
    return read->FieldByName("S").AsString();
  };
  // The read after the commit sees the commit; another client's change after it is what
  // separates the rows taken from a fresh read (the engine that reads after its commit in the
  // same round trip is the server's).
  commit_with_read("one", "a");
  files_->Exec("PLAT", "UPDATE T SET S = 'other' WHERE K = 'a'");
  // Only PostgreSQL reads in the commit's round trip and gives the committed "one"; the other
  // engines read afresh and see the other client's "other".
  EXPECT_EQ(open("a"), pg() ? "one" : "other");
  // Taken once only.
  EXPECT_EQ(open("a"), "other");

  // Other values: read afresh.
  commit_with_read("two", "a");
  // Key 'b' differs from the registered 'a', so the read is fresh: row 'b' has S NULL, read as "".
  EXPECT_EQ(open("b"), "");
  EXPECT_EQ(open("a"), "two");

  // Another statement on the connection since: read afresh, seeing it.
  commit_with_read("three", "a");
  // A statement run after the commit makes the registered rows unusable, so the read sees "four".
  Query("UPDATE T SET S = 'four' WHERE K = 'a'")->ExecSQL();
  EXPECT_EQ(open("a"), "four");

  // Rolled back, or a commit that fails: nothing is taken, and nothing was written.
  db_.StartTransaction();
  // After a rollback nothing runs, so the read is fresh and still finds "four".
  read->OpenAfterCommit({Variant("a")});
  db_.Rollback();
  EXPECT_EQ(open("a"), "four");
  if (!pg()) return;  // the rest only where the read runs in the commit's round trip
  db_.StartTransaction();
  write->GetParam(0).SetAsString("never");
  write->ExecSQLAhead();
  auto null_key = Query("UPDATE T SET K = NULL WHERE K = 'b'", "qryNullKey");
  // The second ahead write fails inside the commit, so the commit fails and neither "never" nor
  // the registered rows survive.
  null_key->ExecSQLAhead();
  read->OpenAfterCommit({Variant("a")});
  EXPECT_THAT([&] { db_.Commit(); },
              ThrowsMessage<DatabaseError>(::testing::StartsWith("qryNullKey: ")));
  db_.Rollback();
  files_->Exec("PLAT", "UPDATE T SET S = 'five' WHERE K = 'a'");
  // The fresh read sees only the other client's "five".
  EXPECT_EQ(open("a"), "five");

  // A read that fails after the commit leaves the commit done; it fails again when opened.
  auto cast = Query("SELECT CAST(:V AS integer) AS N FROM T WHERE K = 'a'", "qryCast");
  cast->GetParam(0).SetAsString("x");
  EXPECT_ANY_THROW(cast->Open());
  db_.StartTransaction();
  write->GetParam(0).SetAsString("six");
  write->ExecSQLAhead();
  cast->OpenAfterCommit({Variant("x")});
  // The read registered after the commit fails, yet the commit completes and "six" is stored.
  db_.Commit();
  EXPECT_EQ(*files_->Scalar("PLAT", "SELECT S FROM T WHERE K = 'a'"), "six");
  cast->Close();
  // Nothing was kept from the failed after-commit read, so Open runs it again and it fails again.
  EXPECT_ANY_THROW(cast->Open());
}

// A server engine prepares a statement in the flight of its first run; every run, and writes
// sent ahead in one flight with their preparation, must see the values bound to it.
TEST_P(VladoTest, StatementsPreparedWithTheirRunsGiveTheRowsAndCountsOfEachRun) {
  // Checks that a statement prepared during its first run binds each run's values, both for single
  // runs and for inserts sent ahead together.
  auto read = Query("SELECT K, N FROM T WHERE N >= :N ORDER BY K", "qryRead");
  auto write = Query("UPDATE T SET N = :N WHERE K = :K", "qryWrite");
  auto insert = Query("INSERT INTO T (K, N) VALUES (:K, :N)", "qryInsert");
  // Returns the keys of rows with N >= min, concatenated in key order.
  const auto keys = [&](int min) {
    read->Close();
    read->GetParam(0).SetAsInteger(min);
    read->Open();
    std::string out;
    for (read->First(); !read->Eof(); read->Next()) out += read->FieldByName("K").AsString();
    return out;
  };
  struct Case {
    std::string key;
    int n;
    int64_t changed;
    std::string at_least_one;  // the keys of the rows with N >= 1 after the write
  };
  // From 'a' N 1 and 'b' NULL: b=5 gives "ab"; a=0 leaves only 'b'; "none" changes no row, still
  // "b"; b=1 keeps "b".
  const Case cases[] = {{"b", 5, 1, "ab"}, {"a", 0, 1, "b"}, {"none", 7, 0, "b"}, {"b", 1, 1, "b"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + "=" + std::to_string(c.n));
    write->GetParam(0).SetAsInteger(c.n);
    write->GetParam(1).SetAsString(c.key);
    EXPECT_EQ(write->ExecSQL(), c.changed);
    EXPECT_EQ(keys(1), c.at_least_one);
  }
  // Three inserts sent ahead in one flight (the first with the preparation), then read in the
  // same transaction and committed.
  db_.StartTransaction();
  for (int i = 1; i <= 3; ++i) {
    insert->GetParam(0).SetAsString("i" + std::to_string(i));
    insert->GetParam(1).SetAsInteger(10 * i);
    insert->ExecSQLAhead();
  }
  // The inserts give i1 10, i2 20, i3 30; N >= 20 keeps i2 and i3, as 'a' has 0 and 'b' has 1.
  EXPECT_EQ(keys(20), "i2i3");
  db_.Commit();
  EXPECT_EQ(Count("PLAT", "T WHERE K LIKE 'i%'"), 3);
  // The committed inserts sum to 10 + 20 + 30 = 60.
  EXPECT_EQ(*files_->Scalar("PLAT", "SELECT SUM(N) FROM T WHERE K LIKE 'i%'"), "60");
}

// A statement the database cannot prepare says why each time it is run, in the same words,
// and the connection goes on; one sent ahead fails its transaction, whose rollback undoes the
// rest, and nothing sent after it is lost once its query is gone.
TEST_P(VladoTest, AStatementThatCannotBePreparedSaysWhyEachTimeAndTheConnectionGoesOn) {
  // Checks that a statement that fails to prepare gives the database's own message, the same on
  // each run, without the query name, and that the connection keeps working, including after an
  // ahead write that fails to prepare.
  struct Case {
    std::string_view sql;
    bool rows;
    std::string_view message;
  };
  const Case cases[] = {
      {"SELEKT K FROM T", true, "syntax error"},
      {"SELECT K FROM NO_SUCH_TABLE WHERE K = :K", true, pg() ? "does not exist" : "no such table"},
      {"UPDATE NO_SUCH_TABLE SET N = :N", false, pg() ? "does not exist" : "no such table"},
  };
  auto good = Query("SELECT N FROM T WHERE K = 'a'", "qryGood");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    auto bad = Query(c.sql, "qryBad");
    std::string first;
    for (int run = 0; run < 2; ++run) {
      std::string message;
      try {
        // Only the statements with a placeholder get a value; the syntax-error case has none.
        if (bad->GetParamsCount() > 0) bad->GetParam(0).SetAsString("a");
        // The cast lets both branches of the conditional be void, as ExecSQL returns a count.
        c.rows ? bad->Open() : static_cast<void>(bad->ExecSQL());
      } catch (const DatabaseError& e) {
        message = e.what();
      }
      EXPECT_THAT(message, HasSubstr(c.message));
      // The database's own words, as when the statement was prepared in a flight of its own.
      EXPECT_THAT(message, Not(HasSubstr("qryBad")));
      if (run == 0) first = message;
      EXPECT_EQ(message, first) << "the second run says the same";
      // Runs a good read after each failure to show the connection still answers.
      good->Close();
      good->Open();
      EXPECT_EQ(good->FieldByName("N").AsInteger(), 1);
    }
  }
  auto bad_write = Query("UPDATE NO_SUCH_TABLE SET N = 2", "qryBadAhead");
  auto write = Query("UPDATE T SET S = :S WHERE K = 'a'", "qryWrite");
  db_.StartTransaction();
  write->GetParam(0).SetAsString("lost");
  write->ExecSQLAhead();
  std::string message;
  try {
    bad_write->ExecSQLAhead();
    db_.Commit();
  } catch (const DatabaseError& e) {
    message = e.what();
  }
  EXPECT_THAT(message, HasSubstr(pg() ? "does not exist" : "no such table"));
  // Unlike a runtime failure of an ahead write, a preparation failure is not prefixed with the
  // query name.
  EXPECT_THAT(message, Not(HasSubstr("qryBadAhead")));
  EXPECT_TRUE(db_.InTransaction());
  db_.Rollback();
  // The rollback undid the "lost" write sent before the failing one.
  EXPECT_EQ(*files_->Scalar("PLAT", "SELECT S FROM T WHERE K = 'a'"), "x");
  // The query that could not be prepared is gone: what the next flight sends all arrives.
  bad_write.reset();
  db_.StartTransaction();
  write->GetParam(0).SetAsString("kept");
  write->ExecSQLAhead();
  db_.Commit();
  EXPECT_EQ(*files_->Scalar("PLAT", "SELECT S FROM T WHERE K = 'a'"), "kept");
}

// Checks that column types are read from a server's catalog once per schema, and that a table made
// later is read on its own.
TEST_P(VladoTest, ReadsTheColumnTypesOfASchemaOnceForAllItsTables) {
  if (!pg()) GTEST_SKIP() << "the column types come from a server's catalog";
  files_->Exec("PLAT", "CREATE TABLE U (K varchar, N integer); CREATE TABLE V (K varchar)");
  Engine& engine = db_.engine();
  const int64_t before = engine.CatalogQueryCount();
  // "+" between a text column and a text is T-SQL's concatenation: rewriting it needs the
  // column's type.
  for (const std::string_view sql :
       {"SELECT K + '!' AS C FROM T WHERE K = 'a'", "SELECT K + '!' AS C FROM U",
        "SELECT K + '!' AS C FROM V", "SELECT TA001 + '!' AS C FROM D1..ACRTA"}) {
    SCOPED_TRACE(sql);
    auto q = Query(sql);
    EXPECT_NO_THROW(q->Open());
  }
  auto t = Query("SELECT K + '!' AS C FROM T WHERE K = 'a'");
  t->Open();
  EXPECT_EQ(t->FieldByName("C").AsString(), "a!");
  // T, U and V share PLAT's one catalog read and ACRTA needs one for D1; the repeated query on T
  // adds none.
  EXPECT_EQ(engine.CatalogQueryCount() - before, 2) << "one query for PLAT, one for D1";
  // A table made after its schema was read is still found, alone.
  files_->Exec("PLAT", "CREATE TABLE W (K varchar); INSERT INTO W VALUES ('w')");
  auto late = Query("SELECT K + '!' AS C FROM W");
  late->Open();
  EXPECT_EQ(late->FieldByName("C").AsString(), "w!");
  // W did not exist when PLAT was read, so finding it costs one more catalog query.
  EXPECT_EQ(engine.CatalogQueryCount() - before, 3);
}

// Checks that connections to one database share the column types one of them read, and only while
// a connection holding them is open.
TEST_P(VladoTest, ConnectionsToOneDatabaseShareWhatOneReadOfASchemasColumnTypes) {
  if (!pg()) GTEST_SKIP() << "the column types come from a server's catalog";
  // "+" between a text column and a text is T-SQL's concatenation: rewriting it needs the
  // column's type.
  const std::string_view sql = "SELECT K + '!' AS C FROM T WHERE K = 'a'";
  const auto run = [&](TVlADOConnection& connection) {
    TVlADOQuery q("qryConcat", &connection);
    q.SetSQLText(sql);
    q.Open();
    EXPECT_EQ(q.FieldByName("C").AsString(), "a!");
    // Returns the running connection's own catalog count, so a second connection reads 0 when it
    // reused the first's types.
    return connection.engine().CatalogQueryCount();
  };
  const auto open = [&](TVlADOConnection& connection) {
    connection.SetConnectionString(files_->ConnectionString());
    connection.SetCodePage(936);
    connection.Open();
  };
  const int64_t before = db_.engine().CatalogQueryCount();
  EXPECT_EQ(run(db_) - before, 1);
  TVlADOConnection second;
  open(second);
  EXPECT_EQ(run(second), 0) << "read by the first connection, which is still open";
  second.Close();
  db_.Close();
  // Nobody holds what was read: a new connection reads the catalog again.
  TVlADOConnection third;
  open(third);
  // With both connections closed nothing holds the types, so the third connection reads the
  // catalog once itself.
  EXPECT_EQ(run(third), 1);
}

// Checks that destroying the connection detaches an open query, which keeps its buffered rows
// readable.
TEST(VladoQueryTest, OutlivingItsConnectionLeavesTheQueryUsable) {
  TestDatabases files(EngineKind::kSqlite);
  auto q = std::make_unique<TVlADOQuery>("qry");
  {
    TVlADOConnection db;
    db.SetConnectionString(files.ConnectionString());
    db.Open();
    q->SetConnection(&db);
    q->AddSQL("SELECT 1 AS ONE");
    q->Prepare();
    q->Open();
  }
  // The connection's destructor cleared the query's pointer to it.
  EXPECT_EQ(q->Connection(), nullptr);
  EXPECT_EQ(q->FieldByName("ONE").AsInteger(), 1);
}

// Checks splitting with quoted values, doubled quotes, blanks around names and values, empty
// segments and empty values, and lookup by name.
TEST(ConnectionStringTest, SplitsAttributesAsAdoDoes) {
  const auto attributes = ParseConnectionString(
      "Provider=SQLOLEDB.1; Password=\"a;b\"\"c\" ;User ID=sa;Initial Catalog = TESSARY ;"
      "Data Source='D:\\Data';;Empty=;NoValue;Data Source=/srv/db");
  ASSERT_EQ(attributes.size(), 7u);
  // The double-quoted value keeps its ';', the doubled quote becomes one quote, and the blank
  // after the closing quote is dropped.
  EXPECT_EQ(attributes[1], (std::pair<std::string, std::string>{"Password", "a;b\"c"}));
  EXPECT_EQ(attributes[3].second, "TESSARY");
  // Single quotes are removed as well.
  EXPECT_EQ(attributes[4].second, "D:\\Data");
  EXPECT_EQ(attributes[5], (std::pair<std::string, std::string>{"Empty", ""}));
  const std::string text = "Provider=X;initial catalog=A;Data Source=first;DATA SOURCE=last";
  EXPECT_EQ(ConnectionAttribute(text, "Initial Catalog"), "A");
  // Data Source appears twice; the last one wins, found without case.
  EXPECT_EQ(ConnectionAttribute(text, "data source"), "last");
  EXPECT_EQ(ConnectionAttribute(text, "User ID"), "");
}

// Checks how a provider's registry entries choose engine, driver, dialect and busy timeout, and
// that each bad entry raises naming the provider.
TEST(EngineChoiceTest, ReadsTheProvidersRegistryKey) {
  const RegistryFile registry = RegistryFile::Parse(
      "[HKEY_CLASSES_ROOT\\SQLOLEDB.1]\n\"Engine\"=\"odbc\"\n\"Driver\"=\"FreeTDS\"\n"
      "[HKEY_CLASSES_ROOT\\Lite]\n\"Engine\"=\"ODBC\"\n\"Driver\"=\"SQLite3\"\n"
      "[HKEY_CLASSES_ROOT\\Bad]\n\"Engine\"=\"oracle\"\n"
      "[HKEY_CLASSES_ROOT\\NoDriver]\n\"Engine\"=\"odbc\"\n"
      "[HKEY_CLASSES_ROOT\\Mixed]\n\"Engine\"=\"sqlite\"\n\"Dialect\"=\"mssql\"\n"
      "[HKEY_CLASSES_ROOT\\Pg]\n\"Engine\"=\"odbc\"\n\"Driver\"=\"PostgreSQL Unicode\"\n"
      "[HKEY_CLASSES_ROOT\\PgNamed]\n\"Engine\"=\"odbc\"\n\"Driver\"=\"psql\"\n"
      "\"Dialect\"=\"Postgres\"\n"
      "[HKEY_CLASSES_ROOT\\Unknown]\n\"Engine\"=\"odbc\"\n\"Driver\"=\"X\"\n\"Dialect\"=\"db2\"\n"
      "[HKEY_CLASSES_ROOT\\Libpq]\n\"Engine\"=\"Postgres\"\n"
      "[HKEY_CLASSES_ROOT\\LibpqT]\n\"Engine\"=\"postgres\"\n\"Dialect\"=\"mssql\"\n"
      "[HKEY_CLASSES_ROOT\\Patient]\n\"BusyTimeout\"=\"60000\"\n"
      "[HKEY_CLASSES_ROOT\\Impatient]\n\"BusyTimeout\"=\"1s\"\n");
  EXPECT_EQ(ChooseEngine(registry, "Patient").busy_timeout_ms, 60000);
  // A provider with no entry gets the default timeout and, as checked below, neither ODBC nor
  // libpq: the embedded engine.
  EXPECT_EQ(ChooseEngine(registry, "Unlisted").busy_timeout_ms, kDefaultBusyTimeoutMs);
  const EngineChoice tds = ChooseEngine(registry, "SQLOLEDB.1");
  EXPECT_TRUE(tds.odbc);
  EXPECT_EQ(tds.driver, "FreeTDS");
  // An ODBC provider with the FreeTDS driver and no Dialect is taken as MSSQL.
  EXPECT_EQ(tds.dialect, Dialect::kMssql);
  EXPECT_EQ(ChooseEngine(registry, "Lite").dialect, Dialect::kSqlite);
  EXPECT_EQ(ChooseEngine(registry, "Pg").dialect, Dialect::kPostgres);
  // The explicit Dialect "Postgres" decides for a driver whose name does not.
  EXPECT_EQ(ChooseEngine(registry, "PgNamed").dialect, Dialect::kPostgres);
  EXPECT_FALSE(ChooseEngine(registry, "Unlisted").odbc);
  EXPECT_FALSE(ChooseEngine(registry, "Unlisted").libpq);
  EXPECT_FALSE(ChooseEngine(registry, "Pg").libpq);
  const EngineChoice libpq = ChooseEngine(registry, "Libpq");
  EXPECT_TRUE(libpq.libpq);
  EXPECT_FALSE(libpq.odbc);
  EXPECT_EQ(libpq.dialect, Dialect::kPostgres);
  struct Case {
    std::string_view provider;
    std::string_view message;
  };
  // Values are compared without case, and messages show them in upper case, as "oracle" becomes
  // "ORACLE".
  constexpr Case kBad[] = {
      {"Bad", "\"Engine\"=\"ORACLE\" is none of sqlite, odbc and postgres"},
      {"LibpqT", "\"Engine\"=\"postgres\" speaks only \"Dialect\"=\"postgres\""},
      {"NoDriver", "needs a \"Driver\""},
      {"Mixed", "speaks only"},
      {"Unknown", "\"DB2\" is none of mssql, sqlite and postgres"},
      {"Impatient", "\"BusyTimeout\"=\"1s\" is not a number of milliseconds"}};
  for (const auto& c : kBad) {
    SCOPED_TRACE(c.provider);
    EXPECT_THAT([&] { ChooseEngine(registry, c.provider); },
                ThrowsMessage<DatabaseError>(
                    AllOf(HasSubstr(c.message), HasSubstr(std::string(c.provider)))));
  }
}

// Checks the ODBC connect text for each dialect: database path or server, credentials taken from
// the connection string, the charset from the code page, and extra options.
TEST(EngineChoiceTest, BuildsTheOdbcConnectTextOfEachDialect) {
  EngineSetup setup;
  setup.code_page = 950;
  setup.data_source = "/srv/db";
  setup.catalog = "PLAT";
  EngineChoice choice;
  choice.odbc = true;
  choice.driver = "SQLite3";
  // The SQLite driver opens <data_source>/<catalog>.sqlite and must not create it.
  EXPECT_EQ(OdbcConnectText(choice, setup, ""),
            "DRIVER={SQLite3};Database=/srv/db/PLAT.sqlite;NoCreat=1;Timeout=10000;"
            "JournalMode=WAL");
  choice.driver = "FreeTDS";
  choice.dialect = Dialect::kMssql;
  choice.options = "TDS_Version=7.4;Port=1433";
  setup.dialect = Dialect::kMssql;
  setup.data_source = "dbhost";
  // The password holds ';' and braces, so it is wrapped in braces with its '}' doubled; code page
  // 950 gives the charset shown, and the options come last.
  EXPECT_EQ(OdbcConnectText(choice, setup, "User ID=sa;Password=\"p;w{}\";Data Source=dbhost"),
            "DRIVER={FreeTDS};SERVER=dbhost;DATABASE=PLAT;UID=sa;PWD={p;w{}}};"
            "ClientCharset=BIG5;TDS_Version=7.4;Port=1433");
  choice.driver = "PostgreSQL Unicode";
  choice.dialect = Dialect::kPostgres;
  choice.options.clear();
  setup.dialect = Dialect::kPostgres;
  setup.data_source = "db1:5433/erp";
  // The data source splits into host, port and database, with fixed defaults appended.
  EXPECT_EQ(OdbcConnectText(choice, setup, "User ID=erp;Password=s;Data Source=db1:5433/erp"),
            "DRIVER={PostgreSQL Unicode};Servername=db1;Port=5433;Database=erp;UID=erp;PWD=s;"
            "Protocol=7.4-0;CommLog=0;Debug=0");
  // An installation that wants the driver's log names it in "Options".
  choice.options = "commlog=1";
  // An option naming commlog in any case replaces the default CommLog=0, and the options come
  // last.
  EXPECT_EQ(OdbcConnectText(choice, setup, "User ID=erp;Password=s;Data Source=db1:5433/erp"),
            "DRIVER={PostgreSQL Unicode};Servername=db1;Port=5433;Database=erp;UID=erp;PWD=s;"
            "Protocol=7.4-0;Debug=0;commlog=1");
}

// Checks that a PostgreSQL data source is HOST[:PORT]/DATABASE, that the port defaults to 5432,
// and that an IPv6 host loses its brackets.
TEST(EngineChoiceTest, APostgresDataSourceIsHostPortAndDatabase) {
  struct Case {
    std::string_view text;
    std::string_view host;
    int port;
    std::string_view database;
  };
  constexpr Case kCases[] = {{"db1:5433/erp", "db1", 5433, "erp"},
                             {"127.0.0.1/erp", "127.0.0.1", 5432, "erp"},
                             {"[::1]:6000/x", "::1", 6000, "x"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    const PostgresAddress a = ParsePostgresDataSource(c.text);
    EXPECT_EQ(a.host, c.host);
    EXPECT_EQ(a.port, c.port);
    EXPECT_EQ(a.database, c.database);
  }
  // Rejected: no database part, no slash, a non-numeric port, port 0, an empty host and an empty
  // database.
  for (std::string_view bad : {"db1", "db1:5432", "db1:x/erp", "db1:0/erp", ":5432/erp", "db1/"}) {
    SCOPED_TRACE(bad);
    EXPECT_THAT([&] { ParsePostgresDataSource(bad); },
                ThrowsMessage<DatabaseError>(HasSubstr("HOST[:PORT]/DATABASE")));
  }
}

// Checks that an ODBC driver that cannot be loaded fails the open with the driver's name.
TEST(EngineChoiceTest, UnknownOdbcDriverFailsTheOpenWithTheDriversName) {
  TestDatabases files(EngineKind::kSqlite);
  const RegistryFile registry = RegistryFile::Parse(
      "[HKEY_CLASSES_ROOT\\SQLOLEDB.1]\n\"Engine\"=\"odbc\"\n\"Driver\"=\"NoSuchDriver\"\n");
  EXPECT_THAT(
      [&] { OpenEngine(files.ConnectionString(), 936, registry); },
      ThrowsMessage<DatabaseError>(AllOf(HasSubstr("NoSuchDriver"), Not(HasSubstr("secret")))));
}

}  // namespace
}  // namespace tessary::db
