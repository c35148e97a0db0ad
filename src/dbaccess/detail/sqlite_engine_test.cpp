#include "dbaccess/detail/sqlite_engine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dbaccess/test_databases.h"

namespace tessary::db {
namespace {

struct CloseDb {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using SqliteDb = std::unique_ptr<sqlite3, CloseDb>;

class SqliteEngineTest : public ::testing::Test {
 protected:
  std::filesystem::path File(std::string_view name) const {
    return files_.dir() / (std::string(name) + ".sqlite");
  }

  std::unique_ptr<Engine> Open(std::string_view name = "PLAT") const {
    return OpenSqliteEngine({.dialect = Dialect::kSqlite,
                             .code_page = 936,
                             .data_source = files_.dir().string(),
                             .catalog = std::string(name)},
                            File(name));
  }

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
          errors[static_cast<size_t>(i)] = e.what();
        }
      });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_THAT(errors, ::testing::Each(::testing::IsEmpty()));
    EXPECT_EQ(JournalMode(name), "wal");
  }
}

}  // namespace
}  // namespace tessary::db
