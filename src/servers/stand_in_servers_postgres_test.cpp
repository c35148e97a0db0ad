// The stand-in servers on an installation whose databases are on a PostgreSQL server.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/exception.h"
#include "platform/ole_object.h"
#include "schema/installation.h"
#include "schema/postgres_database.h"
#include "servers/stand_in_servers.h"
#include "support/postgres_server.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::HasSubstr;

class ServersOnPostgresTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    const test_support::PostgresServer* server = test_support::TestPostgresServer(&why);
    if (server == nullptr) GTEST_SKIP() << why;
    database_.emplace(*server);
    dir_ = fs::temp_directory_path() /
           ("tessary-servers-pg-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    InstallationOptions options;
    options.directory = dir_;
    options.companies = {{"C1", "DB1", "One"}};
    options.user_name = server->user;
    options.password = server->password;
    options.postgres = PostgresLocation{server->host, server->port, database_->name()};
    inst_ = BuildInstallation(options);
    ::setenv("TESSARY_REGISTRY", inst_.registry_file.c_str(), 1);
    RegisterStandInServers();
  }
  void TearDown() override {
    ::unsetenv("TESSARY_REGISTRY");
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // The connections the servers of this process hold to the test's database.
  int Connections() {
    auto db = PostgresDatabase::Connect(inst_.postgres_conninfo);
    return std::stoi(*db.Query("SELECT count(*) FROM pg_stat_activity WHERE datname = "
                               "current_database() AND application_name = 'tessary'")
                          .rows.at(0)
                          .at(0));
  }

  // Waits (at most 30 s) until the servers hold count connections; false if they never do.
  bool AwaitConnections(int count) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Connections() != count) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  std::optional<test_support::TestPostgresDatabase> database_;
  fs::path dir_;
  Installation inst_;
};

TEST_F(ServersOnPostgresTest,
       AServerConnectsFromItsCreationAndAnswersItsFirstCallOnThatConnection) {
  ASSERT_EQ(Connections(), 0);
  const ObjectPtr counter = CreateOleObject(kCounterProgId);
  // Nothing was asked of it yet, and its connection comes all the same.
  EXPECT_TRUE(AwaitConnections(1));
  std::vector<Variant> args{Variant("C1")};
  EXPECT_TRUE(counter->Invoke("GetSysInfo", args).IsEmpty());
  EXPECT_EQ(Connections(), 1) << "the call used the connection opened ahead";
  {
    // A server let go of before its first call waits for its connection and closes it.
    const ObjectPtr validator = CreateOleObject(kValidatorProgId);
  }
  EXPECT_TRUE(AwaitConnections(1));
  std::vector<Variant> again{Variant("C9")};
  EXPECT_THROW(counter->Invoke("GetSysInfo", again), OleError);
  EXPECT_TRUE(counter->Invoke("GetSysInfo", args).IsEmpty());
}

TEST_F(ServersOnPostgresTest,
       AConnectionRefusedWhileOpeningAheadIsReportedByTheFirstCallAndTheNext) {
  // The server configuration names a database the server does not have.
  std::stringstream text;
  text << std::ifstream(inst_.ini_file).rdbuf();
  std::string ini = text.str();
  const std::string database = database_->name();
  const size_t at = ini.find("/" + database);
  ASSERT_NE(at, std::string::npos) << ini;
  ini.replace(at + 1, database.size(), "no_such_database");
  std::ofstream(inst_.ini_file, std::ios::trunc) << ini;

  const ObjectPtr counter = CreateOleObject(kCounterProgId);
  std::string first;
  for (int call = 0; call < 2; ++call) {
    SCOPED_TRACE(call == 0 ? "opened ahead" : "opened by the call");
    std::vector<Variant> args{Variant("C1")};
    std::string message;
    try {
      counter->Invoke("GetSysInfo", args);
    } catch (const OleError& e) {
      message = e.what();
    }
    EXPECT_THAT(message, AllOf(HasSubstr("CounterS.Class1"), HasSubstr("no_such_database"),
                               HasSubstr("does not exist")));
    if (call == 0) first = message;
    EXPECT_EQ(message, first);
  }
}

}  // namespace
}  // namespace tessary
