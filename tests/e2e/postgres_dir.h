#pragma once

#include <memory>
#include <string>

#include "support/postgres_server.h"
#include "temp_dir.h"

namespace tessary::e2e {

// A fresh directory and a database of its own on the tests' PostgreSQL server. Skips the test,
// saying why, when PostgreSQL is not installed: a fixture deriving from this one checks
// IsSkipped() after calling its SetUp.
class PostgresDirTest : public TempDirTest {
 protected:
  void SetUp() override {
    std::string why;
    const test_support::PostgresServer* server = test_support::TestPostgresServer(&why);
    if (server == nullptr) GTEST_SKIP() << why;
    TempDirTest::SetUp();
    database_ = std::make_unique<test_support::TestPostgresDatabase>(*server);
  }

  std::unique_ptr<test_support::TestPostgresDatabase> database_;
};

}  // namespace tessary::e2e
