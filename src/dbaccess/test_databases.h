#pragma once

// Test fixture: a temporary directory with SQLite database files and a registry file that
// chooses the engine, for the component tests of both engines.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tessary::db {

enum class EngineKind { kSqlite, kOdbc };

// Name of an engine kind for parameterised test names.
std::string EngineName(EngineKind kind);

// Creates <dir>/PLAT.sqlite (the connected database) and <dir>/D1.sqlite (a company database),
// writes a registry file choosing the engine (odbc: the "SQLite3" driver with the SQLite dialect)
// and points TESSARY_REGISTRY at it until destruction.
class TestDatabases {
 public:
  explicit TestDatabases(EngineKind kind);
  TestDatabases(const TestDatabases&) = delete;
  TestDatabases& operator=(const TestDatabases&) = delete;
  ~TestDatabases();

  const std::filesystem::path& dir() const { return dir_; }
  // ADO connection string for a database of the directory.
  std::string ConnectionString(std::string_view catalog = "PLAT") const;
  // Runs UTF-8 statements on a database file directly, creating it when missing.
  void Exec(std::string_view database, std::string_view sql) const;
  // First column of the first row as UTF-8 text, read directly from the file; nullopt without
  // a row.
  std::optional<std::string> Scalar(std::string_view database, std::string_view sql) const;
  // Runs one of the schema files shipped with the sources ("company.sql", "platform.sql").
  void ExecSchema(std::string_view database, std::string_view schema_file) const;

 private:
  std::filesystem::path dir_;
  std::optional<std::string> saved_registry_;
};

}  // namespace tessary::db
