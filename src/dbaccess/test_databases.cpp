/*
 * Builds throwaway databases for tests on each engine kind: SQLite files in a fresh temporary
 * directory, or the PLAT and D1 schemas in a test PostgreSQL database. The constructor writes a
 * registry file selecting the engine and points TESSARY_REGISTRY at it. The destructor restores
 * that variable and deletes the directory. Exec, Scalar and ExecSchema open a new connection per
 * call. They take a database name that is a file stem under SQLite and a schema under PostgreSQL.
 */
#include "dbaccess/test_databases.h"

#include <sqlite3.h>
#include <stdlib.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "schema/postgres_database.h"

namespace tessary::db {
namespace {

struct SqliteClose {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using SqliteDb = std::unique_ptr<sqlite3, SqliteClose>;

SqliteDb OpenFile(const std::filesystem::path& file) {
  sqlite3* raw = nullptr;
  const int rc =
      sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // Wrapped before rc is checked, so a handle returned with a failure is still closed when the
  // throw unwinds.
  SqliteDb db(raw);
  if (rc != SQLITE_OK) throw std::runtime_error("cannot open " + file.string());
  // Waits up to 10000 ms on another connection's lock instead of failing at once.
  sqlite3_busy_timeout(raw, 10000);
  return db;
}

}  // namespace

std::string EngineName(EngineKind kind) {
  switch (kind) {
    case EngineKind::kSqlite:
      return "sqlite";
    case EngineKind::kOdbc:
      return "odbc";
    case EngineKind::kPostgres:
      return "postgres";
  }
  return "?";
}

// The ODBC engine reaches the same SQLite files through an SQLite driver, so only PostgreSQL has
// its own dialect.
Dialect DialectOf(EngineKind kind) {
  return kind == EngineKind::kPostgres ? Dialect::kPostgres : Dialect::kSqlite;
}

bool EngineAvailable(EngineKind kind, std::string* why_not) {
  return kind != EngineKind::kPostgres || test_support::TestPostgresServer(why_not) != nullptr;
}

TestDatabases::TestDatabases(EngineKind kind) : kind_(kind) {
  std::string pattern = (std::filesystem::temp_directory_path() / "dbaccess-XXXXXX").string();
  // mkdtemp rewrites the XXXXXX in place, hence the writable string.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temp directory");
  dir_ = pattern;
  if (kind == EngineKind::kPostgres) {
    std::string why;
    const test_support::PostgresServer* server = test_support::TestPostgresServer(&why);
    if (server == nullptr) throw std::runtime_error(why);
    postgres_ = std::make_unique<test_support::TestPostgresDatabase>(*server);
    PostgresDatabase::Connect(postgres_->ConnInfo())
        .Exec("CREATE SCHEMA \"PLAT\"; CREATE SCHEMA \"D1\"");
  } else {
    // Writing a table makes PLAT.sqlite and D1.sqlite exist, since the connection never creates a
    // missing database file.
    Exec("PLAT", "CREATE TABLE IF NOT EXISTS SETUP(X INTEGER)");
    Exec("D1", "CREATE TABLE IF NOT EXISTS SETUP(X INTEGER)");
  }
  std::ofstream reg(dir_ / "registry.reg");
  reg << "Windows Registry Editor Version 5.00\n\n";
  // A SQLite run writes only the header line; ODBC and PostgreSQL runs add a key naming their
  // engine.
  if (kind == EngineKind::kOdbc) {
    reg << "[HKEY_CLASSES_ROOT\\SQLOLEDB.1]\n\"Engine\"=\"odbc\"\n\"Driver\"=\"SQLite3\"\n"
           "\"Dialect\"=\"sqlite\"\n";
  } else if (kind == EngineKind::kPostgres) {
    reg << "[HKEY_CLASSES_ROOT\\SQLOLEDB.1]\n\"Engine\"=\"postgres\"\n";
  }
  reg.close();
  // Kept so the destructor can put back a value set outside the test.
  if (const char* old = std::getenv("TESSARY_REGISTRY")) saved_registry_ = old;
  setenv("TESSARY_REGISTRY", (dir_ / "registry.reg").c_str(), 1);
}

TestDatabases::~TestDatabases() {
  if (saved_registry_) {
    setenv("TESSARY_REGISTRY", saved_registry_->c_str(), 1);
  } else {
    unsetenv("TESSARY_REGISTRY");
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::string TestDatabases::ConnectionString(std::string_view catalog) const {
  if (postgres_) {
    const test_support::PostgresServer& server = postgres_->server();
    return "Provider=SQLOLEDB.1;Password=\"" + server.password +
           "\";Persist Security Info=True;User ID=" + server.user +
           ";Initial Catalog=" + std::string(catalog) + ";Data Source=" + server.host + ":" +
           std::to_string(server.port) + "/" + postgres_->name();
  }
  // Data Source is the directory holding the <catalog>.sqlite files.
  return "Provider=SQLOLEDB.1;Password=secret;Persist Security Info=True;User ID=sa;"
         "Initial Catalog=" +
         std::string(catalog) + ";Data Source=" + dir_.string();
}

void TestDatabases::Exec(std::string_view database, std::string_view sql) const {
  if (postgres_) {
    // search_path makes unqualified names in sql resolve in the schema named by database.
    PostgresDatabase::Connect(postgres_->ConnInfo())
        .Exec("SET search_path TO " + QuotePostgresIdentifier(database) + "; " + std::string(sql));
    return;
  }
  const SqliteDb db = OpenFile(dir_ / (std::string(database) + ".sqlite"));
  char* error = nullptr;
  // sqlite3_exec runs each statement of sql in order; the message is copied before sqlite3_free
  // releases it.
  if (sqlite3_exec(db.get(), std::string(sql).c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string message = error == nullptr ? "?" : error;
    sqlite3_free(error);
    throw std::runtime_error("test setup: " + message);
  }
}

std::optional<std::string> TestDatabases::Scalar(std::string_view database,
                                                 std::string_view sql) const {
  if (postgres_) {
    PostgresDatabase db = PostgresDatabase::Connect(postgres_->ConnInfo());
    db.Exec("SET search_path TO " + QuotePostgresIdentifier(database));
    const PostgresDatabase::Result r = db.Query(sql);
    if (r.rows.empty()) return std::nullopt;
    // Only the first column of the first row is returned: a NULL gives "", no row gives nullopt.
    return r.rows[0][0].value_or("");
  }
  const SqliteDb db = OpenFile(dir_ / (std::string(database) + ".sqlite"));
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db.get(), std::string(sql).c_str(), -1, &raw, nullptr) != SQLITE_OK) {
    throw std::runtime_error(std::string("test query: ") + sqlite3_errmsg(db.get()));
  }
  // Finalizes the statement on every return path below.
  const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> s(raw, sqlite3_finalize);
  if (sqlite3_step(raw) != SQLITE_ROW) return std::nullopt;
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
  return std::string(text == nullptr ? "" : text);
}

void TestDatabases::ExecSchema(std::string_view database, std::string_view schema_file) const {
  std::ifstream in(std::filesystem::path(TESSARY_SOURCE_DIR) / "schema" /
                   (postgres_ ? "postgres" : "") / schema_file);
  if (!in) throw std::runtime_error("test setup: no schema file " + std::string(schema_file));
  std::stringstream text;
  text << in.rdbuf();
  Exec(database, text.str());
}

}  // namespace tessary::db
