/*
 * Tests of the SQLite engine against files made by TestDatabases. They cover the switch to
 * write-ahead logging when a file is opened or a company database is first named, and waits for
 * write locks held by a second raw connection. They also check messages that name files which are
 * no database or are damaged, several connections opening a new file at once, and text conversion
 * between the connection's code page and the file's encoding. Every engine comes from Open, so the
 * data source and catalog that messages quote are known to the test.
 */
#include "dbaccess/detail/sqlite_engine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <fstream>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dbaccess/test_databases.h"
#include "platform/codepage.h"

namespace tessary::db {
namespace {

// Lets SqliteDb own connections the tests open themselves with sqlite3_open, closing them with
// sqlite3_close_v2.
struct CloseDb {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using SqliteDb = std::unique_ptr<sqlite3, CloseDb>;

class SqliteEngineTest : public ::testing::Test {
 protected:
  // The file of a catalog in the test directory: "D1" gives <dir>/D1.sqlite.
  std::filesystem::path File(std::string_view name) const {
    return files_.dir() / (std::string(name) + ".sqlite");
  }

  // Opens with code page 936 unless a test changes it; data_source and catalog are what the
  // "cannot use database file" message quotes, checked in
  // FilesThatAreNoDatabaseOrAreDamagedAreNamed.
  std::unique_ptr<Engine> Open(std::string_view name = "PLAT",
                               int busy_timeout_ms = kDefaultBusyTimeoutMs) const {
    return OpenSqliteEngine({.dialect = Dialect::kSqlite,
                             .code_page = 936,
                             .data_source = files_.dir().string(),
                             .catalog = std::string(name),
                             .busy_timeout_ms = busy_timeout_ms},
                            File(name));
  }

  // Another connection that holds the write lock of a database file until released.
  class WriteLock {
   public:
    // BEGIN IMMEDIATE on a connection of its own takes the file's write lock, so the engine's own
    // BEGIN IMMEDIATE on that file finds it busy until Release commits.
    explicit WriteLock(const std::filesystem::path& file) {
      sqlite3* raw = nullptr;
      sqlite3_open(file.c_str(), &raw);
      db_.reset(raw);
      sqlite3_exec(raw, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    }
    void Release() { sqlite3_exec(db_.get(), "COMMIT", nullptr, nullptr, nullptr); }

   private:
    SqliteDb db_;
  };

  // First column of the first row of a statement run through the engine.
  static std::string Scalar(Engine& engine, std::string_view sql) {
    ResultSet result;
    engine.Execute(*engine.Compile(sql), {}, &result);
    return result.rows.empty() ? "<none>" : result.rows[0][0].ToText();
  }

  std::string JournalMode(std::string_view name) const {
    return files_.Scalar(name, "PRAGMA journal_mode").value_or("<none>");
  }

  TestDatabases files_{EngineKind::kSqlite};
};

// Files start in delete mode, so "wal" afterwards proves the engine switched them; synchronous
// NORMAL reads back as 1.
TEST_F(SqliteEngineTest, DatabasesLogAheadAndCommitsWaitForTheLogOnly) {
  ASSERT_EQ(JournalMode("PLAT"), "delete");
  ASSERT_EQ(JournalMode("D1"), "delete");
  const std::unique_ptr<Engine> engine = Open();
  EXPECT_EQ(JournalMode("PLAT"), "wal");
  EXPECT_EQ(Scalar(*engine, "PRAGMA synchronous"), "1");  // NORMAL
  // A company database gets the same settings when a statement first names it.
  EXPECT_EQ(Scalar(*engine, "SELECT COUNT(*) FROM D1.dbo.SETUP"), "0");
  EXPECT_EQ(JournalMode("D1"), "wal");
  EXPECT_EQ(Scalar(*engine, "PRAGMA \"D1\".synchronous"), "1");

  // Opening a database that logs ahead already changes nothing.
  const std::unique_ptr<Engine> again = Open();
  EXPECT_EQ(JournalMode("PLAT"), "wal");
  EXPECT_EQ(Scalar(*again, "SELECT COUNT(*) FROM SETUP"), "0");
}

// BEGIN EXCLUSIVE keeps even the mode switch out; Open succeeds only because a switch refused as
// busy is tried again until the holder commits after 200 ms.
TEST_F(SqliteEngineTest, SwitchingWaitsWhileAnotherConnectionHoldsTheFile) {
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(File("PLAT").c_str(), &raw), SQLITE_OK);
  const SqliteDb holder(raw);
  ASSERT_EQ(sqlite3_exec(raw, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);
  });
  std::unique_ptr<Engine> engine;
  EXPECT_NO_THROW(engine = Open());
  release.join();
  EXPECT_EQ(JournalMode("PLAT"), "wal");
}

// D1 is attached before the transaction, so the recompiled BEGIN IMMEDIATE takes D1's write lock
// up front and waits; the later INSERT after a read then needs no upgrade, which would be refused
// at once.
TEST_F(SqliteEngineTest, ATransactionWaitsForTheWriteLockOfADatabaseItReadFirst) {
  const std::unique_ptr<Engine> engine = Open();
  EXPECT_EQ(Scalar(*engine, "SELECT COUNT(*) FROM D1.dbo.SETUP"), "0");  // attaches D1
  WriteLock other(File("D1"));
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    other.Release();
  });
  // As a document does: a read of the company database first, then a write to it.
  engine->StartTransaction();
  EXPECT_EQ(Scalar(*engine, "SELECT COUNT(*) FROM D1.dbo.SETUP"), "0");
  EXPECT_NO_THROW(
      engine->Execute(*engine->Compile("INSERT INTO D1.dbo.SETUP VALUES (1)"), {}, nullptr));
  engine->Commit();
  release.join();
  EXPECT_EQ(files_.Scalar("D1", "SELECT COUNT(*) FROM SETUP"), "1");
}

// With a 50 ms busy timeout the lock outlasts every attempt; the error comes from the first
// statement after StartTransaction, not from StartTransaction itself.
TEST_F(SqliteEngineTest, ALockHeldLongerThanThreeBusyTimeoutsEndsTheTransactionUnbegun) {
  const std::unique_ptr<Engine> engine = Open("PLAT", 50);
  EXPECT_EQ(Scalar(*engine, "SELECT COUNT(*) FROM D1.dbo.SETUP"), "0");
  WriteLock other(File("D1"));
  engine->StartTransaction();
  const auto started = std::chrono::steady_clock::now();
  EXPECT_THAT([&] { Scalar(*engine, "SELECT COUNT(*) FROM D1.dbo.SETUP"); },
              ::testing::ThrowsMessage<LockTimeoutError>(::testing::AllOf(
                  ::testing::HasSubstr("database is locked"),
                  ::testing::HasSubstr(File("D1").string() + " locked; waited 3 times 50 ms"))));
  // Three attempts of 50 ms each: at least 150 ms must have passed before the error.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(150));
  // Ends the transaction that never began, so the next StartTransaction starts afresh.
  engine->Rollback();
  // Once the other connection lets go, the next transaction begins.
  other.Release();
  engine->StartTransaction();
  EXPECT_EQ(Scalar(*engine, "SELECT COUNT(*) FROM D1.dbo.SETUP"), "0");
  engine->Commit();
}

// 200 bytes of 'x' open without error; only reading them in the journal mode switch shows the file
// is no database, and the message must still name the file and the catalog.
TEST_F(SqliteEngineTest, FilesThatAreNoDatabaseOrAreDamagedAreNamed) {
  std::ofstream(File("JUNK")) << std::string(200, 'x');
  EXPECT_THAT([&] { Open("JUNK"); },
              ::testing::ThrowsMessage<DatabaseError>(::testing::AllOf(
                  ::testing::HasSubstr("cannot use database file " + File("JUNK").string()),
                  ::testing::HasSubstr("Initial Catalog \"JUNK\""),
                  ::testing::HasSubstr("file is not a database"))));
  const std::unique_ptr<Engine> engine = Open();
  // The second attempt fails with the same message rather than a schema-in-use error only because
  // the failed attach was detached.
  for (int attempt = 0; attempt < 2; ++attempt) {  // and it does not stay attached
    EXPECT_THAT([&] { Scalar(*engine, "SELECT COUNT(*) FROM JUNK.dbo.SETUP"); },
                ::testing::ThrowsMessage<DatabaseError>(
                    ::testing::HasSubstr("cannot use database \"JUNK\", file " +
                                         File("JUNK").string() + ": file is not a database")));
  }
  // A damaged page of a database in use: the message names the files it may be in.
  files_.Exec("D1",
              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
              "INSERT INTO SETUP SELECT i FROM n");
  // Root page of SETUP; filled with 2000 rows first so the table has pages of its own to damage.
  const std::string page = files_
                               .Scalar("D1",
                                       "SELECT rootpage FROM sqlite_master "
                                       "WHERE name = 'SETUP'")
                               .value();
  {
    std::fstream f(File("D1"), std::ios::in | std::ios::out | std::ios::binary);
    // Page n begins at (n - 1) * 4096, taking 4096 as the page size; filling it with 0xff bytes
    // corrupts it.
    f.seekp(static_cast<std::streamoff>((std::stoi(page) - 1) * 4096));
    f << std::string(4096, '\xff');
  }
  // SQLite does not say which file is damaged, so the message lists every file of the connection:
  // both D1 and PLAT.
  EXPECT_THAT([&] { Scalar(*engine, "SELECT SUM(X) FROM D1.dbo.SETUP"); },
              ::testing::ThrowsMessage<DatabaseError>(::testing::AllOf(
                  ::testing::HasSubstr("malformed"), ::testing::HasSubstr(File("D1").string()),
                  ::testing::HasSubstr(File("PLAT").string()))));
}

// Each round a fresh file in delete mode; the latch releases all four threads together so their
// mode switches race.
TEST_F(SqliteEngineTest, ConnectionsOpeningANewFileTogetherAllSucceed) {
  constexpr int kConnections = 4;
  for (int round = 0; round < 25; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string name = "NEW" + std::to_string(round);
    files_.Exec(name, "CREATE TABLE X (A INTEGER)");
    std::latch start(kConnections);
    std::vector<std::string> errors(kConnections);
    std::vector<std::thread> threads;
    for (int i = 0; i < kConnections; ++i) {
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        try {
          const std::unique_ptr<Engine> engine = Open(name);
          Scalar(*engine, "SELECT COUNT(*) FROM X");
        } catch (const std::exception& e) {
          // Each thread writes only its own slot, so errors needs no lock; every slot must stay
          // empty.
          errors[static_cast<size_t>(i)] = e.what();
        }
      });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_THAT(errors, ::testing::Each(::testing::IsEmpty()));
    EXPECT_EQ(JournalMode(name), "wal");
  }
}

// Texts come from the database in the connection's code page: the same texts row after row,
// texts the code page cannot hold (each counted once however often it is read), and the same
// rows again after the code page changed; from a file that keeps UTF-8 and one that keeps
// UTF-16.
class SqliteTextTest : public SqliteEngineTest,
                       public ::testing::WithParamInterface<const char*> {};

// Character 4 of the parameter picks the name: "UTF-8" has '8' there, "UTF-16le" has '1', giving
// Utf8 and Utf16.
INSTANTIATE_TEST_SUITE_P(Encodings, SqliteTextTest, ::testing::Values("UTF-8", "UTF-16le"),
                         [](const auto& info) { return info.param[4] == '8' ? "Utf8" : "Utf16"; });

TEST_P(SqliteTextTest, TextsReadInTheCodePageAndLossesCountedOnce) {
  const std::string taiwan = "\xe5\x8f\xb0\xe7\x81\xa3";  // 台灣, in GBK and Big5 alike
  const std::string thai = "\xe0\xb8\x81";                // in neither
  const std::string long_text = std::string(300, 'x') + taiwan;
  files_.Exec("TXT", std::string("PRAGMA encoding='") + GetParam() +
                         "'; CREATE TABLE T (N INTEGER, V VARCHAR(400))");
  ASSERT_EQ(files_.Scalar("TXT", "PRAGMA encoding"), GetParam());
  for (int i = 0; i < 3; ++i) {
    // Row numbers 10i+1 to 10i+4 for i = 0..2, so ORDER BY N repeats the four texts in order and
    // row r holds pattern r % 4.
    files_.Exec("TXT", "INSERT INTO T VALUES (" + std::to_string(10 * i + 1) + ", '" + taiwan +
                           "'), (" + std::to_string(10 * i + 2) + ", 'a" + thai + "'), (" +
                           std::to_string(10 * i + 3) + ", 'b" + thai + "'), (" +
                           std::to_string(10 * i + 4) + ", '" + long_text + "')");
  }
  const std::unique_ptr<Engine> engine = Open("TXT");
  // Reading again in 950 and then in 936 proves texts are converted in the code page in force, not
  // left as read the first time.
  for (const int page : {936, 950, 936}) {
    engine->SetCodePage(page);
    ResultSet result;
    engine->Execute(*engine->Compile("SELECT V FROM T ORDER BY N"), {}, &result);
    ASSERT_EQ(result.rows.size(), 12u);
    for (size_t r = 0; r < result.rows.size(); ++r) {
      const std::string utf8 = r % 4 == 0   ? taiwan
                               : r % 4 == 1 ? "a" + thai
                               : r % 4 == 2 ? "b" + thai
                                            : long_text;
      EXPECT_EQ(result.rows[r][0].ToText(), Utf8ToCodePage(utf8, page)) << page << " row " << r;
    }
  }
  EXPECT_NE(Utf8ToCodePage(taiwan, 936), Utf8ToCodePage(taiwan, 950));
  // Two distinct texts lose characters, each stored three times and read three times, yet each is
  // counted once; the lost character shows as "?" in "a?".
  EXPECT_EQ(engine->LostTexts().texts, 2);
  EXPECT_EQ(engine->LostTexts().first, "a?");
}

// Texts bound to statements go into the file as UTF-8 from the connection's code page: the
// same bytes bound again after the code page changed are read in the new one, and a text too
// long to keep is converted as well.
TEST_F(SqliteEngineTest, BoundTextsAreStoredFromTheCodePageInForce) {
  const std::string taiwan = "\xe5\x8f\xb0\xe7\x81\xa3";  // 台灣
  const std::string gbk = Utf8ToCodePage(taiwan, 936);
  const std::string long_gbk = std::string(300, 'x') + gbk;
  files_.Exec("BND", "CREATE TABLE T (N INTEGER, V VARCHAR(400))");
  const std::unique_ptr<Engine> engine = Open("BND");
  int n = 0;
  // n runs from 1 to 9 across the three pages, three rows per page.
  for (const int page : {936, 950, 936}) {
    engine->SetCodePage(page);
    for (const std::string& text : {gbk, gbk, long_gbk}) {
      const Variant number(int32_t{++n});
      const Variant value(text);
      const Variant* params[] = {&number, &value};
      engine->Execute(*engine->Compile("INSERT INTO T VALUES (:N, :V)"), params, nullptr);
    }
  }
  for (int row = 1; row <= n; ++row) {
    // Rows 4 to 6 were bound under 950: row 5 holds gbk read as 950, row 6 long_gbk read as 950.
    const int page = row > 3 && row <= 6 ? 950 : 936;
    const std::string& bound = row % 3 == 0 ? long_gbk : gbk;
    EXPECT_EQ(files_.Scalar("BND", "SELECT V FROM T WHERE N = " + std::to_string(row)),
              CodePageToUtf8(bound, page))
        << "row " << row;
  }
  // The GBK bytes mean something else in 950, so a correct row 5 proves the new code page was
  // used.
  EXPECT_NE(CodePageToUtf8(gbk, 950), taiwan);
  EXPECT_EQ(files_.Scalar("BND", "SELECT V FROM T WHERE N = 1"), taiwan);
}

}  // namespace
}  // namespace tessary::db
