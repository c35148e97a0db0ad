// The CTest fixture "postgres": `tessary_test_postgres_server start DIR` starts the throwaway
// server of a test run and writes its state to DIR/run-<process id of ctest>.state (after stopping
// the servers of runs that were killed before they could stop theirs);
// `tessary_test_postgres_server stop DIR` stops the run's server.

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "postgres_server.h"

int main(int argc, char** argv) {
  const std::string command = argc == 3 ? argv[1] : "";
  if (command != "start" && command != "stop") {
    std::fprintf(stderr, "usage: tessary_test_postgres_server start|stop STATE_DIRECTORY\n");
    return 2;
  }
  namespace support = tessary::test_support;
  try {
    const std::filesystem::path dir = argv[2];
    // ctest runs this step and the tests of the run: its process id names the run.
    const std::filesystem::path state = support::RunStateFile(dir, getppid());
    if (command == "start") {
      std::filesystem::create_directories(dir);
      support::StopClustersOfEndedRuns(dir);
      support::StartPostgresCluster(state);
    } else {
      support::StopPostgresCluster(state);
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tessary_test_postgres_server %s: %s\n", command.c_str(), e.what());
    return 1;
  }
}
