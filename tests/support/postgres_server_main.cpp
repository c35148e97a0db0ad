// The CTest fixture "postgres": `tessary_test_postgres start STATE` starts the throwaway server
// of a test run and writes its state file, `tessary_test_postgres stop STATE` stops it.

#include <cstdio>
#include <exception>
#include <string>

#include "postgres_server.h"

int main(int argc, char** argv) {
  const std::string command = argc == 3 ? argv[1] : "";
  if (command != "start" && command != "stop") {
    std::fprintf(stderr, "usage: tessary_test_postgres start|stop STATE_FILE\n");
    return 2;
  }
  try {
    if (command == "start") {
      tessary::test_support::StartPostgresCluster(argv[2]);
    } else {
      tessary::test_support::StopPostgresCluster(argv[2]);
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tessary_test_postgres %s: %s\n", command.c_str(), e.what());
    return 1;
  }
}
