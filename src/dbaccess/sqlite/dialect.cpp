#include "dbaccess/sqlite/dialect.h"

#include <string>
#include <unordered_set>

#include "dbaccess/engine.h"
#include "dbaccess/identifier.h"
#include "dbaccess/sqlite/rewrite.h"
#include "platform/ascii.h"
#include "platform/paths.h"

namespace tessary::db {
namespace {

// The connected database is "main"; any other is attached from its file once.
class SqliteDatabases : public DatabaseMap {
 public:
  explicit SqliteDatabases(CatalogSession& session) : session_(session) {}

  std::string Schema(const std::string& database) override {
    const EngineSetup& setup = session_.Setup();
    const std::string key = UpperAscii(database);
    if (key == UpperAscii(setup.catalog)) return "main";
    const std::string quoted = QuoteIdentifier(database);
    if (attached_.contains(key)) return quoted;
    const std::filesystem::path file = DatabaseFile(setup.data_source, database);
    if (!std::filesystem::is_regular_file(file)) {
      throw DatabaseError("cannot use database " + database + ": file " + FromOsPath(file) +
                          " does not exist; a database named in a statement is the file <name>" +
                          ".sqlite in the Data Source directory \"" + setup.data_source +
                          "\": check the company database name");
    }
    session_.AttachDatabase(database, quoted, file);
    attached_.insert(key);
    return quoted;
  }

  // SQLite names an attached database as it was attached: by the name a statement wrote.
  ColumnQuery Columns(const std::string& database, const std::string& table) override {
    const std::string schema = database.empty() || Schema(database) == "main" ? "main" : database;
    return {schema, "SELECT name, type FROM pragma_table_info(?, ?)", {table, schema}};
  }

 private:
  CatalogSession& session_;
  std::unordered_set<std::string> attached_;  // upper-cased database names
};

class Sqlite : public SqlDialect {
 public:
  Dialect id() const override { return Dialect::kSqlite; }
  std::string_view Key() const override { return "sqlite"; }
  std::string_view Name() const override { return "SQLite"; }
  RewrittenStatement Rewrite(std::string_view tsql, int code_page,
                             const Catalog& catalog) const override {
    return RewriteTsql(tsql, code_page, catalog, SqliteRewriteRules());
  }
  std::string QuoteName(std::string_view name) const override { return QuoteIdentifier(name); }

  bool Utf8Storage() const override { return true; }
  std::string DateParamText(DateTime value) const override { return IsoDateText(value, ' '); }
  // SQLite compares trailing blanks, SQL Server does not: texts enter the database without them
  // (and the rewriter drops them from the literals a statement compares).
  std::string_view StoredText(std::string_view text) const override {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
  }

  // The engine's busy timeout waits for locks.
  std::string LockTimeoutStatement(int) const override { return {}; }
  std::unique_ptr<DatabaseMap> MapDatabases(CatalogSession& session) const override {
    return std::make_unique<SqliteDatabases>(session);
  }

  // The transaction takes the write lock at its start, as the embedded engine's does: a
  // transaction that read first could not take it later while another connection writes
  // (SQLite refuses at once instead of waiting), and writers take turns whole. The driver stays
  // in autocommit; SQLite keeps the transaction.
  OdbcTraits Odbc() const override {
    OdbcTraits traits;
    traits.begin = "BEGIN IMMEDIATE";
    traits.commit = "COMMIT";
    traits.rollback = "ROLLBACK";
    return traits;
  }
  // The database file, never created.
  std::string OdbcAttributes(const EngineSetup& setup, std::string_view,
                             std::string_view) const override {
    return ";Database=" + OdbcValue(DatabaseFile(setup.data_source, setup.catalog).string()) +
           ";NoCreat=1;Timeout=" + std::to_string(setup.busy_timeout_ms) + ";JournalMode=WAL";
  }
};

}  // namespace

const SqlDialect& SqliteDialect() {
  static const Sqlite dialect;
  return dialect;
}

}  // namespace tessary::db
