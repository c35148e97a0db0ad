#pragma once

// Test fixture: the databases PLAT (the connected one) and D1 (a company database) and a registry
// file that chooses the engine, for the component tests of every engine: SQLite files in a
// temporary directory (the embedded engine, or ODBC with the SQLite3 driver), or schemas of a
// database of its own on the tests' throwaway PostgreSQL server (ODBC with psqlODBC).

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "dbaccess/dialect.h"
#include "support/postgres_server.h"

namespace tessary::db {

// An engine and the dialect it speaks: the embedded engine (SQLite), ODBC with the SQLite3
// driver (SQLite) or ODBC with psqlODBC (PostgreSQL).
enum class EngineKind { kSqlite, kOdbc, kPostgres };

// The dialect an engine kind speaks.
Dialect DialectOf(EngineKind kind);

// Name of an engine kind for parameterised test names.
std::string EngineName(EngineKind kind);

// True when the tests can use the engine; otherwise the reason (PostgreSQL not installed).
bool EngineAvailable(EngineKind kind, std::string* why_not);

// Creates the databases PLAT and D1 (files <dir>/PLAT.sqlite and <dir>/D1.sqlite, or schemas
// "PLAT" and "D1"), writes a registry file choosing the engine (odbc: the "SQLite3" driver with
// the SQLite dialect, or "PostgreSQL Unicode" with the postgres dialect) and points
// TESSARY_REGISTRY at it until destruction. Raises std::runtime_error when the engine is not
// available.
class TestDatabases {
 public:
  explicit TestDatabases(EngineKind kind);
  TestDatabases(const TestDatabases&) = delete;
  TestDatabases& operator=(const TestDatabases&) = delete;
  ~TestDatabases();

  EngineKind kind() const { return kind_; }
  const std::filesystem::path& dir() const { return dir_; }
  // ADO connection string for a database.
  std::string ConnectionString(std::string_view catalog = "PLAT") const;
  // Runs UTF-8 statements on a database directly (a file is created when missing).
  void Exec(std::string_view database, std::string_view sql) const;
  // First column of the first row as UTF-8 text, read directly; nullopt without a row.
  std::optional<std::string> Scalar(std::string_view database, std::string_view sql) const;
  // Runs one of the schema files shipped with the sources ("company.sql", "platform.sql"), the
  // PostgreSQL form (schema/postgres/) for the postgres kind.
  void ExecSchema(std::string_view database, std::string_view schema_file) const;

 private:
  EngineKind kind_;
  std::filesystem::path dir_;
  std::optional<std::string> saved_registry_;
  std::unique_ptr<test_support::TestPostgresDatabase> postgres_;  // postgres kind
};

}  // namespace tessary::db
