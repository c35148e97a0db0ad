// A run killed with SIGKILL in the middle leaves only whole receivable documents and nothing in
// the temporary directory, and the next run submits what the killed runs committed and invoices
// what is left, each source line once.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "demo/demo_company.h"
#include "demo/sqlite_statement.h"
#include "host/run_params.h"
#include "host_process.h"
#include "receivables.h"
#include "schema/sqlite_file.h"
#include "temp_dir.h"

namespace tessary::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

using CrashTest = TempDirTest;

TEST_F(CrashTest, KilledRunsLeaveWholeDocumentsAndTheNextRunInvoicesTheRestOnce) {
  // Enough documents that a run is still busy when the poll below has seen a few of them.
  const demo::DemoInstallation demo =
      demo::BuildDemoInstallation(dir_ / "inst", {.documents = 600, .lines_per_document = 5});
  const fs::path db_file = demo.company_database;
  SqliteFile db = SqliteFile::Open(db_file);
  // Write-ahead logging from the start, so that polling never holds the run up.
  db.Run("PRAGMA journal_mode=WAL");
  const auto count = [&](const char* sql) { return demo::QueryInt(db.get(), sql); };
  const int64_t earlier = count("SELECT COUNT(*) FROM ACRTA");
  const int64_t earlier_live_lines = count("SELECT COUNT(*) FROM ACRTB WHERE TB012 <> 'V'");
  const int64_t earlier_unapproved = count("SELECT COUNT(*) FROM ACRTA WHERE TA025 <> 'Y'");
  // The runs' temporary files go here.
  const fs::path tmp = dir_ / "tmp";
  fs::create_directories(tmp);
  setenv("TMPDIR", tmp.c_str(), 1);
  const int64_t all_documents = earlier + demo.seeded.open_documents;

  const std::vector<std::string> run = {"run",
                                        "--registry",
                                        demo.installation.registry_file.string(),
                                        "--params",
                                        host::VariantToJson(demo::RunParams()),
                                        "--json"};
  int64_t kill_at = earlier + 3;
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("killed run " + std::to_string(round));
    HostProcess host(run, dir_);
    while (host.Running() && count("SELECT COUNT(*) FROM ACRTA") < kill_at) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(host.Running()) << "the run ended before it could be killed:\n"
                                << host.Output() << host.Errors();
    host.Kill();
    EXPECT_TRUE(fs::is_empty(tmp)) << "the killed run left files in the temporary directory";
    const int64_t headers = count("SELECT COUNT(*) FROM ACRTA");
    ASSERT_GE(headers, kill_at);
    ASSERT_LT(headers, all_documents) << "the run was killed after its last document";
    EXPECT_THAT(ReceivableFaults(db_file), IsEmpty());
    kill_at = headers + 20;
  }

  const HostResult last = RunHost(run, dir_);
  unsetenv("TMPDIR");
  ASSERT_EQ(last.status, 0) << last.output << last.errors;
  // The documents the killed runs committed were submitted for approval by the last run.
  EXPECT_THAT(last.output, HasSubstr("Submitted first: "));
  EXPECT_EQ(count("SELECT COUNT(*) FROM ACRTA WHERE TA025 <> 'Y'"), earlier_unapproved);
  EXPECT_THAT(ReceivableFaults(db_file), IsEmpty());
  EXPECT_EQ(demo::CountOpenWork(db_file).lines, 0);
  // Each source document went into exactly one receivable document, killed runs included.
  EXPECT_EQ(count("SELECT COUNT(*) FROM ACRTA"), all_documents);
  EXPECT_EQ(count("SELECT COUNT(*) FROM ACRTB WHERE TB012 <> 'V'"),
            earlier_live_lines + demo.seeded.open_lines);
}

// The check above would pass on anything if it saw no faults; each broken document is named.
TEST_F(CrashTest, TheFaultCheckNamesEachKindOfBrokenDocument) {
  struct Case {
    const char* breakage;  // statements on a seeded company with earlier receivables
    const char* fault;
  };
  constexpr Case kCases[] = {
      {"DELETE FROM ACRTB WHERE TB002 = (SELECT MIN(TA002) FROM ACRTA)", "header without lines"},
      {"DELETE FROM ACRTA WHERE TA002 = (SELECT MIN(TA002) FROM ACRTA)", "lines without header"},
      {"UPDATE ACRTA SET TA030 = TA030 + 1 WHERE TA002 = (SELECT MIN(TA002) FROM ACRTA)",
       "totals are not the sums of the lines"},
      {"INSERT INTO ACRTB (TB001, TB002, TB003, TB005, TB006, TB007, TB012) SELECT TB001, TB002, "
       "'9999', TB005, TB006, TB007, 'N' FROM ACRTB WHERE TB012 = 'N' LIMIT 1",
       "source line invoiced more than once"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.fault);
    const demo::DemoInstallation demo = demo::BuildDemoInstallation(dir_, {.documents = 10});
    ASSERT_THAT(ReceivableFaults(demo.company_database), IsEmpty());
    SqliteFile::Open(demo.company_database).Run(c.breakage);
    EXPECT_THAT(ReceivableFaults(demo.company_database), ElementsAre(HasSubstr(c.fault)));
  }
}

}  // namespace
}  // namespace tessary::e2e
