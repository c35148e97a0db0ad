#pragma once

// A private PostgreSQL server for the tests: a throwaway cluster in a temporary directory,
// made with initdb and run with pg_ctl on a free port of 127.0.0.1, as an unprivileged user
// when the tests run as root (the "postgres" system user, else "nobody"). CTest starts one per
// run (the fixture "postgres", see tests/support/CMakeLists.txt): its state file is
// run-<process id of ctest>.state in the directory that TESSARY_TEST_POSTGRES names, so that two
// runs in one build directory each find their own server. A test binary run by hand (or one
// whose run has no state file) starts its own at first use and stops it when it ends; so does
// one whose TESSARY_TEST_POSTGRES names a state file itself. Each test then works in a database
// of its own.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace tessary::test_support {

struct PostgresServer {
  std::string host = "127.0.0.1";
  int port = 0;
  std::string user;
  std::string password;
};

// The server of this test run, started at the first call when no fixture started one. Null when
// PostgreSQL's programs are not installed, with the reason in *why_not (tests skip then). Raises
// std::runtime_error when the server cannot be started or its state file cannot be read.
const PostgresServer* TestPostgresServer(std::string* why_not);

// A database of its own on the server, dropped (with its connections) when destroyed.
class TestPostgresDatabase {
 public:
  explicit TestPostgresDatabase(const PostgresServer& server);
  TestPostgresDatabase(const TestPostgresDatabase&) = delete;
  TestPostgresDatabase& operator=(const TestPostgresDatabase&) = delete;
  ~TestPostgresDatabase();

  const std::string& name() const { return name_; }
  const PostgresServer& server() const { return server_; }
  // libpq connection string and URL of the database.
  std::string ConnInfo() const;
  std::string Url() const;

 private:
  PostgresServer server_;
  std::string name_;
};

// Where a cluster listens besides 127.0.0.1, and the network its clients there come from
// (e.g. "10.192.5.1" and "10.192.5.0/24"); both empty: the loopback only.
struct ClusterListen {
  std::string address;
  std::string clients;
};

// The fixture's steps: starts a cluster under a new temporary directory and writes its state
// (or why PostgreSQL is not available) to state_file; stops the cluster the state file names
// and removes its directory and the file. Raise std::runtime_error with the reason.
void StartPostgresCluster(const std::filesystem::path& state_file, const ClusterListen& also = {});
void StopPostgresCluster(const std::filesystem::path& state_file);

// A cluster of its own, started under a new temporary directory (as StartPostgresCluster does)
// and stopped, with its directories removed, when destroyed by the process that made it.
class ThrowawayCluster {
 public:
  explicit ThrowawayCluster(const ClusterListen& also = {});
  ThrowawayCluster(const ThrowawayCluster&) = delete;
  ThrowawayCluster& operator=(const ThrowawayCluster&) = delete;
  ~ThrowawayCluster();

  const std::filesystem::path& state() const { return state_; }
  // The server (at 127.0.0.1); nullopt, with the reason in *why_not, when PostgreSQL's
  // programs are not installed.
  std::optional<PostgresServer> Server(std::string* why_not) const;

 private:
  pid_t owner_;
  std::filesystem::path state_;
};

// The state file of the test run of process run (ctest) in the fixture's directory dir.
std::filesystem::path RunStateFile(const std::filesystem::path& dir, long run);
// Stops the clusters of dir whose runs have ended without stopping them (killed); their state
// files go too.
void StopClustersOfEndedRuns(const std::filesystem::path& dir);

}  // namespace tessary::test_support
