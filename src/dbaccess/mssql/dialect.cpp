/*
 * Defines the SQL Server dialect as one shared instance returned by MssqlDialect. Statements go
 * out with only their placeholders turned into markers, names are bracketed, texts are stored as
 * given, and the ODBC attributes come from the engine setup and the connection string.
 */
#include "dbaccess/mssql/dialect.h"

#include <algorithm>
#include <string>

#include "dbaccess/engine.h"
#include "dbaccess/sql_lexer.h"
#include "platform/codepage.h"

namespace tessary::db {
namespace {

class Mssql : public SqlDialect {
 public:
  Dialect id() const override { return Dialect::kMssql; }
  std::string_view Key() const override { return "mssql"; }
  std::string_view Name() const override { return "SQL Server"; }
  RewrittenStatement Rewrite(std::string_view tsql, int code_page, const Catalog&) const override {
    // Only placeholders change; the catalog is not consulted.
    return {PlaceholdersToMarkers(tsql, code_page)};
  }
  std::string QuoteName(std::string_view name) const override { return Enclose(name, '[', ']'); }

  bool Utf8Storage() const override { return false; }
  // The form SQL Server reads the same under every language setting.
  std::string DateParamText(DateTime value) const override { return IsoDateText(value, 'T'); }
  // Trailing blanks are kept, since SQL Server ignores them when it compares.
  std::string_view StoredText(std::string_view text) const override { return text; }

  // 0 is the shortest wait the server knows.
  std::string LockTimeoutStatement(int ms) const override {
    // A requested wait of 0 or less becomes 1 ms, e.g. 0 gives "SET LOCK_TIMEOUT 1".
    return "SET LOCK_TIMEOUT " + std::to_string(std::max(1, ms));
  }
  // Null: database names reach the server as written, with no schema mapping.
  std::unique_ptr<DatabaseMap> MapDatabases(CatalogSession&) const override { return nullptr; }

  OdbcTraits Odbc() const override {
    OdbcTraits traits;
    traits.read_uncommitted = true;
    return traits;
  }
  // The server, database, login and the client character set of the code page (FreeTDS's
  // ClientCharset).
  std::string OdbcAttributes(const EngineSetup& setup, std::string_view connection_string,
                             std::string_view) const override {
    // Each value goes through OdbcValue; the third argument, the options, is not used.
    std::string text =
        ";SERVER=" + OdbcValue(setup.data_source) + ";DATABASE=" + OdbcValue(setup.catalog);
    text += ";UID=" + OdbcValue(ConnectionAttribute(connection_string, "User ID"));
    text += ";PWD=" + OdbcValue(ConnectionAttribute(connection_string, "Password"));
    text += ";ClientCharset=" + IconvName(setup.code_page);
    return text;
  }
};

}  // namespace

// A function-local static, built on the first call and shared afterwards.
const SqlDialect& MssqlDialect() {
  static const Mssql dialect;
  return dialect;
}

}  // namespace tessary::db
