#pragma once

// A database of an installation used directly, without the system's database components: a
// SQLite file of the embedded engine, or a schema of a PostgreSQL database. The demo seeds its
// company through it and counts what a run wrote; tests look into databases through it.
// Statements are written in the SQL both engines share, with values as $1, $2, ...; texts are
// UTF-8.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "demo/sqlite_statement.h"

namespace tessary::demo {

// The rows of a statement. Values are texts, nullopt for NULL; floating-point numbers are
// written to 15 significant digits whatever the engine (100 as "100", 2.5 as "2.5").
struct Rows {
  std::vector<std::string> columns;  // as the engine names them (PostgreSQL: lower case)
  std::vector<std::vector<std::optional<std::string>>> values;
};

class Database {
 public:
  // A statement prepared once and run again and again with new values.
  class Statement {
   public:
    virtual ~Statement() = default;
    // Raises Exception with the engine's message.
    virtual void Execute(std::span<const SqlValue> values) = 0;
    void Execute(std::initializer_list<SqlValue> values) {
      Execute({values.begin(), values.size()});
    }
  };

  virtual ~Database() = default;

  // Runs the statements of sql, without values. Raises Exception with the engine's message.
  virtual void Exec(std::string_view sql) = 0;
  // The rows of one statement with values. Raises Exception with the engine's message.
  virtual Rows Query(std::string_view sql, std::span<const SqlValue> values = {}) = 0;
  Rows Query(std::string_view sql, std::initializer_list<SqlValue> values) {
    return Query(sql, std::span<const SqlValue>(values.begin(), values.size()));
  }
  virtual std::unique_ptr<Statement> Prepare(std::string_view sql) = 0;
  // One transaction; statements executed meanwhile may be sent ahead and checked at Commit.
  virtual void Begin() = 0;
  virtual void Commit() = 0;
  virtual void Rollback() = 0;
  // What it is, for messages and for users: the file, or the schema and the server.
  virtual std::string Describe() const = 0;

  // The single integer a query gives (COUNT(*) and the like); 0 without a row or for NULL.
  int64_t QueryInt(std::string_view sql, std::initializer_list<SqlValue> values = {});
};

std::unique_ptr<Database> OpenSqliteDatabase(const std::filesystem::path& file);
// The schema of the database that conninfo (a libpq connection string) names: unqualified
// names resolve there. describe is what Describe() gives. Raises Exception.
std::unique_ptr<Database> OpenPostgresDatabase(const std::string& conninfo,
                                               const std::string& schema,
                                               const std::string& describe);

}  // namespace tessary::demo
