// A run killed with SIGKILL in the middle leaves only whole receivable documents, and the next
// run invoices what is left, each source line once.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "demo/demo_company.h"
#include "demo/sqlite_statement.h"
#include "host/run_params.h"
#include "host_process.h"
#include "receivables.h"
#include "schema/sqlite_file.h"

namespace tessary::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::IsEmpty;

class CrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tessary-crash-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
};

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
    const int64_t headers = count("SELECT COUNT(*) FROM ACRTA");
    ASSERT_GE(headers, kill_at);
    ASSERT_LT(headers, all_documents) << "the run was killed after its last document";
    EXPECT_THAT(ReceivableFaults(db_file), IsEmpty());
    kill_at = headers + 20;
  }

  const HostResult last = RunHost(run, dir_);
  ASSERT_EQ(last.status, 0) << last.output << last.errors;
  EXPECT_THAT(ReceivableFaults(db_file), IsEmpty());
  EXPECT_EQ(demo::CountOpenWork(db_file).lines, 0);
  // Each source document went into exactly one receivable document, killed runs included.
  EXPECT_EQ(count("SELECT COUNT(*) FROM ACRTA"), all_documents);
  EXPECT_EQ(count("SELECT COUNT(*) FROM ACRTB WHERE TB012 <> 'V'"),
            earlier_live_lines + demo.seeded.open_lines);
}

}  // namespace
}  // namespace tessary::e2e
