#include "dbaccess/postgres/dialect.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "dbaccess/engine.h"
#include "dbaccess/identifier.h"
#include "dbaccess/postgres/rewrite.h"
#include "platform/ascii.h"

namespace tessary::db {
namespace {

// Each database of the system is a schema of the PostgreSQL database of Data Source.
class PostgresSchemas : public DatabaseMap {
 public:
  explicit PostgresSchemas(CatalogSession& session) : session_(session) {}

  std::string Schema(const std::string& database) override {
    return QuoteIdentifier(Find(database));
  }

  ColumnQuery Columns(const std::string& database, const std::string& table) override {
    const std::string schema = Find(database.empty() ? session_.Setup().catalog : database);
    return {schema,
            "SELECT column_name, data_type FROM information_schema.columns "
            "WHERE table_schema = ? AND upper(table_name) = upper(?)",
            {schema, table}};
  }

  std::optional<ColumnQuery> SchemaColumns(const std::string& schema) override {
    return ColumnQuery{schema,
                       "SELECT c.relname, a.attname, format_type(a.atttypid, a.atttypmod) "
                       "FROM pg_catalog.pg_attribute a "
                       "JOIN pg_catalog.pg_class c ON c.oid = a.attrelid "
                       "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
                       "WHERE n.nspname = ? AND a.attnum > 0 AND NOT a.attisdropped "
                       "AND c.relkind IN ('r', 'v', 'm', 'p', 'f')",
                       {schema}};
  }

  void UseCatalog() override {
    session_.CatalogQuery("SET search_path TO " + QuoteIdentifier(Find(session_.Setup().catalog)),
                          {});
  }

 private:
  // The schema of database (its name compared without case, an exact match first), found once.
  const std::string& Find(const std::string& database) {
    const std::string key = UpperAscii(database);
    if (const auto hit = schemas_.find(key); hit != schemas_.end()) return hit->second;
    const ResultSet found = session_.CatalogQuery(
        "SELECT nspname FROM pg_catalog.pg_namespace WHERE upper(nspname) = upper(?)", {database});
    if (found.rows.empty()) {
      throw DatabaseError("cannot use database " + database + ": the PostgreSQL database \"" +
                          ParsePostgresDataSource(session_.Setup().data_source).database +
                          "\" has no schema of that name; each database of the system is a "
                          "schema there (the shipped schema/postgres/*.sql make them): check the "
                          "database name");
    }
    std::string name = found.rows.front()[0].ToText();
    for (const auto& row : found.rows) {
      if (row[0].ToText() == database) name = database;
    }
    return schemas_[key] = name;
  }

  CatalogSession& session_;
  std::unordered_map<std::string, std::string> schemas_;  // by upper-cased name
};

class Postgres : public SqlDialect {
 public:
  Dialect id() const override { return Dialect::kPostgres; }
  std::string_view Key() const override { return "postgres"; }
  std::string_view Name() const override { return "PostgreSQL"; }
  RewrittenStatement Rewrite(std::string_view tsql, int code_page,
                             const Catalog& catalog) const override {
    return RewriteTsql(tsql, code_page, catalog, PostgresRewriteRules());
  }
  std::string QuoteName(std::string_view name) const override { return QuotePostgresName(name); }

  bool Utf8Storage() const override { return true; }
  std::string DateParamText(DateTime value) const override { return IsoDateText(value, ' '); }
  // PostgreSQL compares trailing blanks, SQL Server does not: texts enter the database without
  // them (and the rewriter drops them from the literals a statement compares).
  std::string_view StoredText(std::string_view text) const override {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
  }
  // PostgreSQL keeps amounts as exact decimals; a binary value's 17 digits would be kept as
  // written (707.00999999999999 for 707.01).
  bool DecimalsAsText() const override { return true; }
  // Unquoted columns and aliases come folded to lower case; SQL Server gives them as the tables
  // and statements write them, upper case here.
  std::string ResultColumnName(std::string name) const override { return UpperAscii(name); }

  // 0 would mean no limit to PostgreSQL.
  std::string LockTimeoutStatement(int ms) const override {
    return "SET lock_timeout = " + std::to_string(std::max(1, ms));
  }
  std::unique_ptr<DatabaseMap> MapDatabases(CatalogSession& session) const override {
    return std::make_unique<PostgresSchemas>(session);
  }

  OdbcTraits Odbc() const override {
    OdbcTraits traits;
    traits.wide_texts = true;
    traits.driver_logs = true;
    return traits;
  }
  // The server, port and database of Data Source ("HOST[:PORT]/DATABASE"), the login, no
  // rollback by the driver after a failed statement (Protocol=7.4-0: its savepoint per
  // statement would cost a round trip each), and the driver's own log (a file per process in its
  // log directory, /tmp by default) off whatever the system's driver entry says, unless
  // "Options" names CommLog or Debug.
  std::string OdbcAttributes(const EngineSetup& setup, std::string_view connection_string,
                             std::string_view options) const override {
    const PostgresAddress address = ParsePostgresDataSource(setup.data_source);
    std::string text = ";Servername=" + OdbcValue(address.host) +
                       ";Port=" + std::to_string(address.port) +
                       ";Database=" + OdbcValue(address.database);
    text += ";UID=" + OdbcValue(ConnectionAttribute(connection_string, "User ID"));
    text += ";PWD=" + OdbcValue(ConnectionAttribute(connection_string, "Password"));
    text += ";Protocol=7.4-0";
    const auto named = ParseConnectionString(options);
    for (const std::string_view key : {"CommLog", "Debug"}) {
      const bool given = std::any_of(named.begin(), named.end(), [&](const auto& option) {
        return SameAscii(option.first, key);
      });
      if (!given) text += ";" + std::string(key) + "=0";
    }
    return text;
  }
};

}  // namespace

const SqlDialect& PostgresDialect() {
  static const Postgres dialect;
  return dialect;
}

}  // namespace tessary::db
