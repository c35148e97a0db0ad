// Runs that share the company database with other writers: another connection committing or
// holding its write lock while a run goes, and two runs numbering the same document type.

#include <gmock/gmock.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <thread>

#include "demo/database.h"
#include "job_fixture.h"
#include "schema/sqlite_file.h"

namespace tessary::jobtest {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::HasSubstr;

class JobConcurrency : public JobTest {
 protected:
  void AddDeliveries(int count, std::string_view prefix = "202403") {
    for (int i = 1; i <= count; ++i) {
      char number[16];
      std::snprintf(number, sizeof number, "%.6s%05d", std::string(prefix).c_str(), i);
      AddDelivery(Source{.number = number});
    }
  }

  // The test validator numbers the documents as the built-in one would and writes one line to
  // calls_file() per call.
  void UseCountingValidator() {
    UseTestServer("ValidatorS.Class1");
    setenv("SORV07_TEST_NUMBERS", "NEXT", 1);
    setenv("SORV07_TEST_CALLS", calls_file().c_str(), 1);
  }
  fs::path calls_file() const { return inst_.directory / "validator-calls"; }
  int ValidatorCalls() const {
    std::ifstream in(calls_file());
    return static_cast<int>(
        std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
  }

  // A second connection to the company database that takes its write lock now and keeps it,
  // in a thread of its own, until release() answers true.
  std::future<void> HoldWriteLock(std::function<bool()> release) {
    auto db = std::make_shared<SqliteFile>(SqliteFile::Open(inst_.company_databases[0]));
    db->Run("BEGIN IMMEDIATE; CREATE TABLE IF NOT EXISTS OTHER_WRITES (N INTEGER)");
    return std::async(std::launch::async, [db, release = std::move(release)] {
      while (!release()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      db->Run("COMMIT");
    });
  }

  // True once the run has asked the validator for its second number, or wait after it asked
  // for its first: code that gave up at once has rolled the first document back by then.
  std::function<bool()> AfterFirstNumber(std::chrono::milliseconds wait) {
    auto first = std::make_shared<std::chrono::steady_clock::time_point>();
    return [this, wait, first] {
      const int calls = ValidatorCalls();
      if (calls == 0) return false;
      const auto now = std::chrono::steady_clock::now();
      if (*first == std::chrono::steady_clock::time_point()) *first = now;
      return calls >= 2 || now - *first >= wait;
    };
  }
};

INSTANTIATE_TEST_SUITE_P(Engines, JobConcurrency, BothEngines(), EngineTestName);

// Another connection holding the write lock of a SQLite file; on a server the locks are rows'
// (see the source lock's tests).
using JobSqliteLocks = JobConcurrency;
INSTANTIATE_TEST_SUITE_P(Embedded, JobSqliteLocks, ::testing::Values(Engine::kSqlite),
                         EngineTestName);

TEST_P(JobSqliteLocks, DocumentsWaitForTheShortTransactionsOfAnotherWriter) {
  AddDeliveries(60);
  Sql("CREATE TABLE OTHER_WRITES (N INTEGER)");
  std::atomic<bool> stop = false;
  std::atomic<int> commits = 0;
  std::thread writer([&] {
    SqliteFile db = SqliteFile::Open(inst_.company_databases[0]);
    while (!stop) {
      db.Run("BEGIN IMMEDIATE; INSERT INTO OTHER_WRITES VALUES (1); COMMIT");
      ++commits;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  while (commits == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const RunResult r = Run();
  const int during_run = commits;
  stop = true;
  writer.join();

  EXPECT_EQ(r.text, Summary(60, 0));
  EXPECT_EQ(Count("ACRTA"), 60);
  EXPECT_GT(during_run, 10) << "the other writer should have committed while the run went";
}

TEST_P(JobSqliteLocks, ADocumentWaitsForAWriteLockHeldByAnotherConnection) {
  UseCountingValidator();
  struct Case {
    int busy_timeout_ms;  // 0: the default
    std::chrono::milliseconds held;
  };
  // The lock is held until some time after the first document asked for its number (on the
  // code that gave up at once, the first document was rolled back before the second one asked);
  // past one busy timeout the document waits again.
  const Case kCases[] = {{0, std::chrono::seconds(2)}, {250, std::chrono::milliseconds(500)}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.busy_timeout_ms);
    ClearInvoices();
    Sql("DELETE FROM COPTH; DELETE FROM COPTG");
    fs::remove(calls_file());
    if (c.busy_timeout_ms > 0) SetBusyTimeout(c.busy_timeout_ms);
    AddDeliveries(2);
    std::future<void> holder = HoldWriteLock(AfterFirstNumber(c.held));
    const RunResult r = Run();
    holder.get();
    EXPECT_EQ(r.text, Summary(2, 0));
    EXPECT_EQ(Count("ACRTA"), 2);
  }
}

TEST_P(JobSqliteLocks, ADocumentThatNeverGetsTheLockIsRolledBackWithTheReason) {
  SetBusyTimeout(100);
  UseCountingValidator();
  AddDeliveries(2);
  // Held until the run has ended.
  std::atomic<bool> run_ended = false;
  std::future<void> holder = HoldWriteLock([&] { return run_ended.load(); });
  const RunResult r = Run();
  run_ended = true;
  holder.get();
  EXPECT_EQ(r.text,
            "RollBack: another connection kept the database locked (see the alert log); run the "
            "job again for what was rolled back; " +
                Summary(0, 2));
  EXPECT_THAT(AlertLog(), Contains(AllOf(HasSubstr("AR01-20240331001 rolled back: "),
                                         HasSubstr("DEMO.sqlite locked; waited 3 times 100 ms"))));
  EXPECT_EQ(Count("ACRTA"), 0);
}

// On a server another session holds row locks.
using JobServerLocks = JobConcurrency;
INSTANTIATE_TEST_SUITE_P(Server, JobServerLocks, ::testing::Values(Engine::kPostgres),
                         EngineTestName);

TEST_P(JobServerLocks, ASourceRowLockedLongerThanTheBusyTimeoutRollsItsDocumentBack) {
  SetBusyTimeout(100);
  AddDeliveries(3);
  // Another session locks the second delivery's header row until the run has ended: a run that
  // waited for it without limit would never end.
  const std::unique_ptr<demo::Database> other =
      demo::OpenPostgresDatabase(inst_.postgres_conninfo, "DEMO", "DEMO");
  other->Exec("BEGIN; SELECT TG001 FROM COPTG WHERE TG002 = '20240300002' FOR UPDATE");
  const RunResult r = Run();
  other->Exec("ROLLBACK");
  EXPECT_EQ(r.text,
            "RollBack: another connection kept the database locked (see the alert log); run the "
            "job again for what was rolled back; " +
                Summary(2, 1));
  const std::vector<std::string> alerts = AlertLog();
  EXPECT_THAT(alerts, Contains(AllOf(HasSubstr("AR01-20240331002 rolled back: "),
                                     HasSubstr("lock timeout"))));
  EXPECT_THAT(alerts, Contains(HasSubstr("another connection kept rows this statement needs "
                                         "locked; waited 3 times 100 ms (the busy timeout)")));
  EXPECT_EQ(Values("SELECT TB006 FROM ACRTB ORDER BY TB006", ","), "20240300001,20240300003");

  // Once the lock is gone the next run takes the document.
  EXPECT_EQ(Run().text, Summary(1, 0));
  EXPECT_EQ(Count("ACRTA"), 3);
}

TEST_P(JobConcurrency, TwoRunsOfTheSameDocumentTypeNumberEveryDocumentOnce) {
  // Two runs over different deliveries into the same receivable type; one run is held after
  // taking its first number until the other has taken 60 more (see the test validator).
  UseTestServer("ValidatorS.Class1");
  setenv("SORV07_TEST_NUMBERS", "NEXT", 1);
  const fs::path hold = inst_.directory / "hold";
  fs::create_directories(hold);
  setenv("SORV07_TEST_HOLD", hold.c_str(), 1);
  AddDeliveries(80, "202401");
  AddDeliveries(80, "202402");
  // Run 1 takes the January deliveries, run 2 the February ones.
  const std::vector<RunResult> runs =
      RunTogether({{{15, nlohmann::json::array({"20240100001", "20240199999"})}},
                   {{15, nlohmann::json::array({"20240200001", "20240299999"})}}});
  unsetenv("SORV07_TEST_HOLD");
  ASSERT_TRUE(fs::exists(hold / "release")) << "the runs did not overlap as planned";
  for (const RunResult& r : runs) EXPECT_EQ(r.text, Summary(80, 0));
  EXPECT_EQ(Count("ACRTA"), 160);
  EXPECT_EQ(Value("SELECT COUNT(DISTINCT TA002) FROM ACRTA"), "160");
  EXPECT_EQ(Value("SELECT MIN(TA002), MAX(TA002) FROM ACRTA"), "20240331001/20240331160");
  EXPECT_EQ(Value("SELECT COUNT(DISTINCT TB005 || TB006 || TB007) FROM ACRTB"), "160");
}

}  // namespace
}  // namespace tessary::jobtest
