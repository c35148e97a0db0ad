// Several hosts, as on several machines, run the job at the same moment against one company on a
// PostgreSQL server: every source document is invoiced exactly once, no number is given twice,
// every document is whole; also when one of them is killed in the middle, and when each host
// runs in a network namespace of its own and reaches the server over a network path.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include "demo/demo_company.h"
#include "host/run_params.h"
#include "host_process.h"
#include "postgres_dir.h"
#include "receivables.h"
#include "schema/postgres_database.h"
#include "support/host_network.h"

namespace tessary::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

constexpr int kHosts = 3;

class MultiHostTest : public PostgresDirTest {
 protected:
  void SetUp() override {
    PostgresDirTest::SetUp();
    if (IsSkipped()) return;
    BuildCompany(400);
  }

  // The demo company of so many documents in database_.
  void BuildCompany(int documents) {
    demo_ = demo::BuildDemoInstallation(dir_ / "inst",
                                        {.documents = documents, .lines_per_document = 5},
                                        ParsePostgresUrl(database_->Url()));
    company_ = demo::OpenDemoCompany(demo_);
    // A user of its own per host, so that the documents tell which host wrote them.
    company_->Exec(
        "INSERT INTO ADMMF (MF001, MF002, MF004) VALUES ('U1', 'Host 1', 'SYS'), "
        "('U2', 'Host 2', 'SYS'), ('U3', 'Host 3', 'SYS'), ('U4', 'Rerun', 'SYS')");
    earlier_ = company_->QueryInt("SELECT COUNT(*) FROM ACRTA");
    earlier_live_lines_ = company_->QueryInt("SELECT COUNT(*) FROM ACRTB WHERE TB012 <> 'V'");
  }

  // The host's command line for a run as user U<n> on queue Q<n>, over the source kinds of
  // option 5 (3: deliveries and returns, 1: deliveries only).
  std::vector<std::string> RunArgs(int n, int kinds = 3) {
    Variant params = demo::RunParams();
    params[0] = "Q" + std::to_string(n);
    params[2] = "U" + std::to_string(n);
    params[3][5] = Variant::ArrayOf({kinds});
    return {"run",
            "--registry",
            demo_.installation.registry_file.string(),
            "--params",
            host::VariantToJson(params),
            "--json"};
  }

  // The batch log of queue Q<n>.
  std::string Log(int n) {
    std::ifstream in(demo_.installation.log_dir / ("Q" + std::to_string(n) + "_DEMO.htm"));
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Starts the hosts while this test holds a row lock on the first candidate's header: each
  // host reads its candidates and then waits for that lock in its first document. When all of
  // them wait, the lock goes, and they work on the same documents from the same moment. Host i
  // runs through launchers[i] when given; the addresses the waiting hosts came from go to
  // waiting_clients_.
  std::vector<std::unique_ptr<HostProcess>> StartTogether(
      const std::vector<int>& kinds, const std::vector<std::vector<std::string>>& launchers = {}) {
    PostgresDatabase gate = PostgresDatabase::Connect(demo_.installation.postgres_conninfo);
    const std::vector<std::string> first = gate.Run(
        "SELECT TG001 || '|' || TG002 FROM \"DEMO\".COPTG JOIN \"DEMO\".COPTH ON TH001 = TG001 "
        "AND TH002 = TG002 WHERE TG059 = 'Y' AND TG023 = 'Y' AND TH026 = 'N' AND TG003 BETWEEN "
        "'20240301' AND '20240331' AND (SELECT MB011 FROM \"DEMO\".MTPMB WHERE MB001 = TG060 "
        "ORDER BY MB002 DESC LIMIT 1) = 'DEMO' ORDER BY TG001, TG002 LIMIT 1");
    EXPECT_EQ(first.size(), 1u);
    const std::string type = first.at(0).substr(0, first.at(0).find('|'));
    const std::string number = first.at(0).substr(first.at(0).find('|') + 1);
    gate.Exec("BEGIN");
    gate.Query("SELECT 1 FROM \"DEMO\".COPTG WHERE TG001 = $1 AND TG002 = $2 FOR UPDATE",
               {type, number});
    std::vector<std::unique_ptr<HostProcess>> hosts;
    for (size_t i = 0; i < kinds.size(); ++i) {
      hosts.push_back(std::make_unique<HostProcess>(
          RunArgs(static_cast<int>(i) + 1, kinds[i]), dir_,
          i < launchers.size() ? launchers[i] : std::vector<std::string>{}));
    }
    // Watched from another connection: a transaction sees the activity of the moment it first
    // looked.
    PostgresDatabase watch = PostgresDatabase::Connect(demo_.installation.postgres_conninfo);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (watch
               .Run("SELECT COUNT(*) FROM pg_stat_activity WHERE datname = current_database() "
                    "AND wait_event_type = 'Lock'")
               .at(0) != std::to_string(kinds.size())) {
      bool running = true;
      for (auto& h : hosts) running = running && h->Running();
      if (!running || std::chrono::steady_clock::now() > deadline) {
        std::string activity;
        for (const std::string& row : watch.Run(
                 "SELECT state || ' ' || coalesce(wait_event_type, '-') || ' ' || "
                 "left(query, 100) FROM pg_stat_activity WHERE datname = current_database()")) {
          activity += row + "\n";
        }
        ADD_FAILURE() << "the hosts did not all reach the first document:\n"
                      << activity << hosts[0]->Output() << hosts[0]->Errors();
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    waiting_clients_ = watch.Run(
        "SELECT coalesce(host(client_addr), 'local') FROM pg_stat_activity WHERE "
        "datname = current_database() AND wait_event_type = 'Lock'");
    gate.Exec("COMMIT");
    return hosts;
  }

  // What the company holds after the runs: every open line invoiced once, in whole documents.
  void ExpectEverythingInvoicedOnce() {
    EXPECT_THAT(ReceivableFaults(*company_), IsEmpty());
    EXPECT_EQ(demo::CountOpenWork(*company_).lines, 0);
    EXPECT_EQ(company_->QueryInt("SELECT COUNT(*) FROM ACRTA"),
              earlier_ + demo_.seeded.open_documents);
    EXPECT_EQ(company_->QueryInt("SELECT COUNT(*) FROM ACRTB WHERE TB012 <> 'V'"),
              earlier_live_lines_ + demo_.seeded.open_lines);
  }

  demo::DemoInstallation demo_;
  std::unique_ptr<demo::Database> company_;
  int64_t earlier_ = 0, earlier_live_lines_ = 0;
  std::vector<std::string> waiting_clients_;
};

// The hosts as on other machines: each in a network namespace of its own, reaching a server of
// the test's own over a veth pair and a bridge. Needs root and a kernel that allows it.
class NamespaceHostsTest : public MultiHostTest {
 protected:
  void SetUp() override {
    const std::string why = test_support::HostNetwork::Unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    TempDirTest::SetUp();
    network_ = std::make_unique<test_support::HostNetwork>(2);
    cluster_ = std::make_unique<test_support::ThrowawayCluster>(
        test_support::ClusterListen{network_->ServerAddress(), network_->Network()});
    std::string why_not;
    std::optional<test_support::PostgresServer> server = cluster_->Server(&why_not);
    if (!server) GTEST_SKIP() << why_not;
    // The installation, and with it every host, names the bridge's address.
    server->host = network_->ServerAddress();
    database_ = std::make_unique<test_support::TestPostgresDatabase>(*server);
    BuildCompany(120);
  }
  // The connections and the database go before the server, the server before its network.
  ~NamespaceHostsTest() override {
    company_.reset();
    database_.reset();
  }

  std::unique_ptr<test_support::HostNetwork> network_;
  std::unique_ptr<test_support::ThrowawayCluster> cluster_;
};

// The number of documents a host's run committed, from its result text.
int Commits(const std::string& json_output) {
  const std::string text = json_output.substr(json_output.find("Commits: ") + 9);
  return std::stoi(text);
}

TEST_F(MultiHostTest, ThreeHostsAtOnceInvoiceEveryDocumentOnce) {
  const auto hosts = StartTogether({3, 3, 3});
  int commits = 0, dropped = 0;
  for (int i = 0; i < kHosts; ++i) {
    SCOPED_TRACE("host " + std::to_string(i + 1));
    ASSERT_EQ(hosts[i]->Wait(), 0) << hosts[i]->Output() << hosts[i]->Errors();
    EXPECT_THAT(hosts[i]->Output(), HasSubstr(" Records, RollBacks: 0 Records"));
    commits += Commits(hosts[i]->Output());
    for (size_t at = 0;
         (at = Log(i + 1).find("another run invoiced some of its lines", at)) != std::string::npos;
         ++at) {
      ++dropped;
    }
  }
  EXPECT_EQ(commits, demo_.seeded.open_documents);
  // The first document, which all three waited for, went to one; the other two found it taken.
  EXPECT_GE(dropped, kHosts - 1);
  ExpectEverythingInvoicedOnce();
}

TEST_F(MultiHostTest, AHostKilledMidRunLeavesWholeDocumentsAndTheRerunCompletesTheRest) {
  // Host 2 alone also takes the returns, which come after the deliveries: what it leaves when it
  // is killed, the others do not do.
  const auto hosts = StartTogether({1, 3, 1});
  while (hosts[1]->Running() &&
         company_->QueryInt("SELECT COUNT(*) FROM ACRTA WHERE CREATOR = 'U2'") < 3) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(hosts[1]->Running()) << "host 2 ended before it could be killed:\n"
                                   << hosts[1]->Output() << hosts[1]->Errors();
  hosts[1]->Kill();
  for (int i : {0, 2}) {
    SCOPED_TRACE("host " + std::to_string(i + 1));
    ASSERT_EQ(hosts[i]->Wait(), 0) << hosts[i]->Output() << hosts[i]->Errors();
  }
  EXPECT_THAT(ReceivableFaults(*company_), IsEmpty());
  const demo::OpenWork left = demo::CountOpenWork(*company_);
  EXPECT_EQ(left.deliveries, 0);
  EXPECT_GT(left.returns, 0);

  const HostResult rerun = RunHost(RunArgs(4), dir_);
  ASSERT_EQ(rerun.status, 0) << rerun.output << rerun.errors;
  EXPECT_EQ(Commits(rerun.output), left.returns);
  ExpectEverythingInvoicedOnce();
}

TEST_F(NamespaceHostsTest, TwoHostsOverANetworkPathInvoiceEveryDocumentOnce) {
  const auto hosts = StartTogether({3, 3}, {network_->Launcher(0), network_->Launcher(1)});
  // Both waited for the same document at once, each from its own namespace's address.
  EXPECT_THAT(waiting_clients_,
              UnorderedElementsAre(network_->HostAddress(0), network_->HostAddress(1)));
  int commits = 0;
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE("host " + std::to_string(i + 1));
    ASSERT_EQ(hosts[i]->Wait(), 0) << hosts[i]->Output() << hosts[i]->Errors();
    EXPECT_THAT(hosts[i]->Output(), HasSubstr(" Records, RollBacks: 0 Records"));
    commits += Commits(hosts[i]->Output());
  }
  EXPECT_EQ(commits, demo_.seeded.open_documents);
  ExpectEverythingInvoicedOnce();
}

}  // namespace
}  // namespace tessary::e2e
