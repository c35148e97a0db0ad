#pragma once

// The SQL dialects the database layer speaks, behind one interface. The system writes its
// statements in T-SQL with ":name" placeholders; a dialect says how they reach its engine: how a
// statement is rewritten, how names are quoted, how parameter values are bound, how the
// databases a statement names map onto what the engine holds (attached files, schemas), and the
// few session settings the engines need. Each dialect lives in a folder of its own (sqlite/,
// postgres/, mssql/); dialect.cpp is the one place that lists them (see README.md).

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/date_time.h"

namespace tessary::db {

struct EngineSetup;
struct ResultSet;

// The SQL dialect of an engine: T-SQL as written (SQL Server), SQLite's or PostgreSQL's.
enum class Dialect { kMssql, kSqlite, kPostgres };

// What the rewriter knows about the type of a value.
enum class ValueType { kUnknown, kText, kNumber, kDate };

// The databases a statement names, as far as the rewriter needs to know them. Both functions
// may raise; the error passes out.
struct Catalog {
  // The text to write for a database named in a qualified table name (SQLite: "main" for the
  // connected database, "\"D1\"" for an attached one; PostgreSQL: its schema, quoted).
  std::function<std::string(const std::string& database)> schema;
  // The types of the columns of a table, by column name in upper case; empty for a table that
  // does not exist. database is the name as written, empty for the connected database.
  std::function<std::map<std::string, ValueType>(const std::string& database,
                                                 const std::string& table)>
      columns;
};

// A statement in an engine's dialect, in the same code page as the system's text.
struct RewrittenStatement {
  std::string sql;
  // A one-row INSERT written to skip a row whose key is taken (ON CONFLICT DO NOTHING): when it
  // inserts no row, the key was taken, which SQL Server reports as a duplicate key.
  bool duplicate_when_no_row = false;
};

// What a database map needs of its engine.
class CatalogSession {
 public:
  const EngineSetup& Setup() const { return SessionSetup(); }
  // The rows of a catalog query (texts in the code page) with text values for its "?" markers.
  virtual ResultSet CatalogQuery(const std::string& sql,
                                 const std::vector<std::string>& values) = 0;
  // Attaches file as schema (quoted, in the code page) under the name database. Raises
  // DatabaseError inside a database transaction, which cannot attach.
  virtual void AttachDatabase(const std::string& database, const std::string& schema,
                              const std::filesystem::path& file) = 0;

 protected:
  ~CatalogSession() = default;
  virtual const EngineSetup& SessionSetup() const = 0;
};

// How the databases a statement names map onto what one engine holds. Made per engine; keeps
// what it found (attached files, schema names).
class DatabaseMap {
 public:
  virtual ~DatabaseMap() = default;
  // The text to write for database in a qualified table name (D1 of D1.dbo.T); finds or
  // attaches it. Raises DatabaseError naming the database when it does not exist.
  virtual std::string Schema(const std::string& database) = 0;
  // Where the declared types of the columns of table are read: a catalog query whose rows are
  // (column name, declared type), and the schema whose tables it reads (the cache key).
  struct ColumnQuery {
    std::string schema;
    std::string sql;
    std::vector<std::string> values;
  };
  // database: as written, empty for the connected one.
  virtual ColumnQuery Columns(const std::string& database, const std::string& table) = 0;
  // Where the declared types of the columns of every table of schema (a ColumnQuery's schema) are
  // read at once: rows (table name, column name, declared type). None where the dialect reads
  // table by table.
  virtual std::optional<ColumnQuery> SchemaColumns(const std::string& /*schema*/) {
    return std::nullopt;
  }
  // Makes unqualified table names resolve in the connected database (Initial Catalog); nothing
  // where they always do. Raises DatabaseError naming it when it does not exist.
  virtual void UseCatalog() {}
};

// How an ODBC driver of the dialect is spoken to.
struct OdbcTraits {
  // Texts travel as UTF-16 through the driver's wide calls.
  bool wide_texts = false;
  // The transaction is kept with these statements while the driver stays in autocommit; empty:
  // the driver's autocommit switch and SQLEndTran keep it.
  std::string_view begin, commit, rollback;
  // The connection reads uncommitted data (as the system's connections to SQL Server do).
  bool read_uncommitted = false;
  // The driver writes log files unless its entries in the driver list turn them off.
  bool driver_logs = false;
};

class SqlDialect {
 public:
  virtual ~SqlDialect() = default;

  virtual Dialect id() const = 0;
  // The name of the registry's "Dialect" value (lower case): "mssql", "sqlite", "postgres".
  // Without that value an ODBC driver whose name holds it in upper case speaks the dialect.
  virtual std::string_view Key() const = 0;
  // The engine's name in messages: "SQLite", "PostgreSQL", "SQL Server".
  virtual std::string_view Name() const = 0;

  // The statement in this dialect, placeholders as "?". Raises DatabaseError for a construct
  // the dialect cannot run as T-SQL would.
  virtual RewrittenStatement Rewrite(std::string_view tsql, int code_page,
                                     const Catalog& catalog) const = 0;
  // name as a quoted identifier that means what T-SQL's [name] means.
  virtual std::string QuoteName(std::string_view name) const = 0;

  // Texts are kept as UTF-8 (converted from and to the code page); false: the database speaks
  // the code page itself.
  virtual bool Utf8Storage() const = 0;
  // A date parameter as the dialect reads it.
  virtual std::string DateParamText(DateTime value) const = 0;
  // A bound text as the dialect keeps it (see StoredText in engine.h).
  virtual std::string_view StoredText(std::string_view text) const = 0;
  // Floating-point parameters are bound as their shortest exact text (an exact decimal type
  // keeps amounts), not as binary values.
  virtual bool DecimalsAsText() const { return false; }
  // A result column's name as the system reads it (names compare in upper case).
  virtual std::string ResultColumnName(std::string name) const { return name; }

  // The statement that makes a server wait at most ms milliseconds for another connection's
  // locks; empty when the engine's own busy timeout does it.
  virtual std::string LockTimeoutStatement(int ms) const = 0;
  // The map of the databases of one engine, which runs its catalog queries through session
  // (which must outlive it); nullptr when statements name databases as the server does.
  virtual std::unique_ptr<DatabaseMap> MapDatabases(CatalogSession& session) const = 0;

  virtual OdbcTraits Odbc() const = 0;
  // The attributes of the SQLDriverConnect text that say where the database is and who logs in
  // (";NAME=value..." after the driver), from the engine's setup and the connection string.
  // Raises DatabaseError for a Data Source that names no database of the dialect.
  virtual std::string OdbcAttributes(const EngineSetup& setup, std::string_view connection_string,
                                     std::string_view options) const = 0;
};

// The dialect's rules; they live as long as the program.
const SqlDialect& DialectRules(Dialect dialect);

// The dialect whose Key() is name (compared without case), nullptr for none.
const SqlDialect* DialectNamed(std::string_view name);
// The dialect an ODBC driver of that name speaks when the registry does not say: the first whose
// Key() its name holds (SQLite's, then PostgreSQL's), else T-SQL as written.
Dialect DialectOfDriver(std::string_view driver);
// The keys of every dialect for messages: "mssql, sqlite and postgres".
std::string DialectKeys();

// A date as 'YYYY-MM-DD<separator>HH:MM:SS.SSS'.
std::string IsoDateText(DateTime value, char separator);

}  // namespace tessary::db
