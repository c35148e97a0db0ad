// Soak: runs of the job while another process writes to the same company database without
// pause, round after round for SORV07_SOAK_SECONDS (default 120). Every document is committed,
// none is rolled back for a lock, and each source line is invoiced once. Not part of the default
// test run: scripts/soak runs it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "demo/demo_company.h"
#include "host/run_params.h"
#include "host_process.h"
#include "receivables.h"
#include "schema/sqlite_file.h"
#include "temp_dir.h"

namespace tessary::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::IsEmpty;

// Another program of the installation: short write transactions on the company database, one
// after another, and now and then one that keeps its lock for a while. It writes receivable
// documents of its own type (so it shares the job's table and index) and removes them again.
// Runs in a child process until it gets SIGTERM; returns once the writer has committed its first
// transaction, so that it is writing before the runs start and until they have ended. Its exit
// status is the number of transactions it committed (capped at 250).
pid_t StartOtherWriter(const fs::path& company_database) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t pid = fork();
  if (pid != 0) {
    close(ready[1]);
    char byte = 0;
    const bool started = read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    if (started) return pid;
    if (pid > 0) waitpid(pid, nullptr, 0);
    return -1;
  }
  close(ready[0]);
  static volatile sig_atomic_t stop = 0;
  signal(SIGTERM, [](int) { stop = 1; });
  sqlite3* db = nullptr;
  if (sqlite3_open(company_database.c_str(), &db) != SQLITE_OK) _exit(255);
  sqlite3_busy_timeout(db, 60000);
  long commits = 0;
  for (long n = 1; !stop; ++n) {
    const std::string number = std::to_string(n % 500);
    const std::string sql = "BEGIN IMMEDIATE; DELETE FROM ACRTA WHERE TA001='ZZ01' AND TA002='" +
                            number +
                            "'; INSERT INTO ACRTA (TA001, TA002, TA003) VALUES ('ZZ01', '" +
                            number + "', '20240331'); COMMIT;";
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      continue;
    }
    if (++commits == 1) {
      (void)!write(ready[1], "", 1);
      close(ready[1]);
    }
    if (n % 200 == 0) {
      // A long one: the lock kept for half a second.
      sqlite3_exec(db, "BEGIN IMMEDIATE; UPDATE ACRTA SET TA019='x' WHERE TA001='ZZ01'", nullptr,
                   nullptr, nullptr);
      usleep(500000);
      sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    } else {
      usleep(1000);
    }
  }
  sqlite3_close(db);
  _exit(static_cast<int>(std::min(commits, 250L)));
}

// Stops the other writer when a round ends, also when it ends on a failed assertion.
class OtherWriter {
 public:
  explicit OtherWriter(const fs::path& company_database)
      : pid_(StartOtherWriter(company_database)) {}
  OtherWriter(const OtherWriter&) = delete;
  OtherWriter& operator=(const OtherWriter&) = delete;
  ~OtherWriter() { Stop(); }

  bool Started() const { return pid_ > 0; }

  // The writer's wait status.
  int Stop() {
    int status = 0;
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, &status, 0);
      pid_ = -1;
    }
    return status;
  }

 private:
  pid_t pid_;
};

using SoakTest = TempDirTest;

TEST_F(SoakTest, RunsFinishEveryDocumentWhileAnotherProcessWrites) {
  const char* setting = std::getenv("SORV07_SOAK_SECONDS");
  const auto duration = std::chrono::seconds(setting != nullptr ? std::atoi(setting) : 120);
  const auto end = std::chrono::steady_clock::now() + duration;
  for (int round = 1; round == 1 || std::chrono::steady_clock::now() < end; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const demo::DemoInstallation demo = demo::BuildDemoInstallation(
        dir_ / ("round" + std::to_string(round)), {.documents = 1500, .lines_per_document = 5});
    OtherWriter writer(demo.company_database);
    ASSERT_TRUE(writer.Started()) << "the other writer did not start";
    // Two queues of the job on the same documents and document type, and the other writer.
    std::vector<std::unique_ptr<HostProcess>> runs;
    for (const char* queue : {"SOAK1", "SOAK2"}) {
      Variant params = demo::RunParams();
      params[0] = Variant(queue);
      runs.push_back(std::make_unique<HostProcess>(
          std::vector<std::string>{"run", "--registry", demo.installation.registry_file.string(),
                                   "--json", "--params", host::VariantToJson(params)},
          dir_));
    }
    int64_t commits = 0;
    for (const auto& run : runs) {
      ASSERT_EQ(run->Wait(), 0) << run->Output() << run->Errors();
      const std::string text =
          nlohmann::json::parse(run->Output())["resultText"].get<std::string>();
      EXPECT_THAT(text, ::testing::HasSubstr("RollBacks: 0 Records")) << text;
      commits += std::stoll(text.substr(text.find("Commits: ") + 9));
    }
    const int status = writer.Stop();
    // How often it commits while the runs go depends on the machine; that it wrote from before
    // they started until after they ended is what the test needs.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 255);

    // The other program's documents are its own business.
    SqliteFile::Open(demo.company_database).Run("DELETE FROM ACRTA WHERE TA001='ZZ01'");
    EXPECT_EQ(commits, demo.seeded.open_documents);
    EXPECT_EQ(demo::CountOpenWork(demo.company_database).lines, 0);
    EXPECT_THAT(ReceivableFaults(demo.company_database), IsEmpty());
    if (HasFailure()) return;
    fs::remove_all(dir_ / ("round" + std::to_string(round)));
  }
}

}  // namespace
}  // namespace tessary::e2e
