#pragma once

// The engines behind TVlADOConnection and TVlADOQuery. An engine is one open database session:
// it compiles the system's statements (T-SQL with ":name" placeholders, texts in the connection's
// code page) into Statements, keeps them in a small cache, and runs transactions.
//
// Transport and dialect are separate choices: the embedded sqlite engine always speaks SQLite's
// dialect; the odbc engine speaks T-SQL as written (SQL Server through FreeTDS), SQLite's
// dialect (the SQLite3 ODBC driver) or PostgreSQL's (psqlODBC). What differs by dialect (the
// rewriting of statements, the quoting of names, the binding of values, where the databases a
// statement names are found) the dialect says (dialect.h, one folder per dialect); the engines
// ask it and never branch on which it is.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "dbaccess/dialect.h"
#include "dbaccess/errors.h"
#include "dbaccess/row_store.h"
#include "dbaccess/vlado.h"
#include "platform/codepage.h"
#include "platform/registry_file.h"
#include "platform/variant.h"

struct sqlite3;

namespace tessary::db {

struct SchemaColumnTypes;

// The rows a statement returned, texts already in the connection's code page.
struct ResultSet {
  std::vector<ColumnInfo> columns;
  RowStore rows;
};

// Texts between the system's code page and what the database keeps.
struct TextCodec {
  TextCodec(int page, bool utf8_storage) : code_page(page), utf8(utf8_storage) {}
  int code_page = 0;
  bool utf8 = false;  // the database keeps UTF-8; false: it speaks the code page itself
  // Texts FromDatabase gave with '?' for characters the code page cannot hold, so far: each
  // text counted once, however often it is read.
  mutable TextLoss lost;
  mutable std::unordered_set<std::string> lost_seen;
  std::string ToDatabase(std::string_view text) const;
  std::string FromDatabase(std::string_view text) const;
  // FromDatabase for the values of results, where the same texts come back row after row
  // (names, descriptions): a text that converts without loss is converted once and kept (a few
  // thousand of them). The view lasts until the next call.
  std::string_view FromDatabaseKept(std::string_view text) const;
  // ToDatabase for the values bound to statements, which repeat as those read do: short texts
  // are converted once and kept. The view lasts until the next call.
  std::string_view ToDatabaseKept(std::string_view text) const;
  // True when both conversions leave text as it is (pure ASCII, or no conversion at all).
  bool Unchanged(std::string_view text) const {
    return !utf8 || code_page == 65001 || IsAscii(text);
  }

 private:
  std::string Convert(std::string_view text, size_t& replaced) const;
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  // The conversions of one direction kept: short texts only, a few thousand, all for one code
  // page.
  struct Kept {
    std::unordered_map<std::string, std::string, TextHash, std::equal_to<>> texts;
    int page = 0;      // the code page texts were converted for
    std::string last;  // a text converted and not kept
    // text converted by convert(text, keep), kept unless convert set keep to false.
    template <typename Conversion>
    std::string_view Get(std::string_view text, int code_page, Conversion convert);
  };
  mutable Kept from_kept_;
  mutable Kept to_kept_;
};

// A compiled statement. Execution binds, runs to the end and resets in one call, so one compiled
// statement may serve every query of the connection that has the same text.
class Statement {
 public:
  virtual ~Statement() = default;
  // Number of "?" markers (one per placeholder occurrence).
  virtual int ParamCount() const = 0;
  // An INSERT written to skip a row whose key is taken: when it changes no row, Engine::Execute
  // raises DuplicateKeyError, as SQL Server's refusal of the row would.
  void SetNoRowMeansDuplicate(bool on) { no_row_means_duplicate_ = on; }
  bool NoRowMeansDuplicate() const { return no_row_means_duplicate_; }
  // Binds the values params point to by position (integers, floating-point numbers, texts;
  // dates as texts; Null and Empty as NULL) and runs the statement; the values must stay
  // unchanged until it returns. Needs at least ParamCount() values (Engine::Execute checks).
  // When it returns columns and result is given, the rows are stored there. Returns the number
  // of rows an INSERT, UPDATE or DELETE changed, else 0.
  // Raises DatabaseError (DuplicateKeyError for a broken unique or primary key).
  virtual int64_t Execute(std::span<const Variant* const> params, ResultSet* result) = 0;
  // Sends the statement with the values without waiting for its outcome, where the engine can
  // (a server engine); the values may change once it returns. Its count is never read; its
  // failure is raised by a later statement run at once, or by the commit, as
  // "label: <the database's message>". With result (a read) its rows are stored there when that
  // later statement syncs the flight, so result must outlive it. False: the engine cannot,
  // nothing was done.
  virtual bool Defer(std::span<const Variant* const> /*params*/, std::string_view /*label*/,
                     ResultSet* /*result*/) {
    return false;
  }

 private:
  bool no_row_means_duplicate_ = false;
};

// How long a statement waits for another connection's lock before it gives up, unless the
// registry sets "BusyTimeout".
inline constexpr int kDefaultBusyTimeoutMs = 10000;
// How many times a transaction waits the busy timeout for the locks it needs before it gives up
// (LockTimeoutError): the embedded engine's for the write locks of its start, a server's for the
// rows its first statement locks.
inline constexpr int kLockAttempts = 3;

// Where the engine finds its databases and how it talks to them.
struct EngineSetup {
  Dialect dialect = Dialect::kSqlite;
  int code_page = 0;
  // SQLite: stored path text of the directory of the .sqlite files; SQL Server: the server;
  // PostgreSQL: "HOST[:PORT]/DATABASE" of the database whose schemas are the system's databases.
  std::string data_source;
  std::string catalog;  // name of the connected database
  int busy_timeout_ms = kDefaultBusyTimeoutMs;
};

class Engine : private CatalogSession {
 public:
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  virtual ~Engine() = default;

  // The compiled form of a statement of the system. Compiled once per text: later calls with the
  // same text reuse it while the cache holds it. Raises DatabaseError.
  std::shared_ptr<Statement> Compile(std::string_view sql);
  // The statement as the engine sends it (rewritten, placeholders as "?"), in the code page.
  // Attaches the databases it names.
  std::string Translate(std::string_view sql) { return Rewrite(sql).sql; }

  // Makes unqualified table names resolve in the connected database (Initial Catalog) where the
  // dialect maps databases to schemas (PostgreSQL); nothing for the others. Raises DatabaseError
  // naming the schema when it does not exist.
  void UseCatalogSchema();

  // Runs a compiled statement of this engine (see Statement::Execute), first beginning the
  // transaction that StartTransaction asked for. On a server a statement that could not get its
  // locks within the busy timeout raises LockTimeoutError; when it ran alone or began the
  // transaction (so nothing is lost by beginning again) it is first tried kLockAttempts times.
  int64_t Execute(Statement& statement, std::span<const Variant* const> params, ResultSet* result);
  // Runs a statement whose count nobody reads: inside a begun transaction the engine may send it
  // ahead (Statement::Defer, label names it in the error), else as Execute.
  void ExecuteAhead(Statement& statement, std::span<const Variant* const> params,
                    std::string_view label);

  // One statement of ExecuteTogether.
  struct Together {
    Statement* statement = nullptr;
    std::span<const Variant* const> params;
    ResultSet* result = nullptr;  // null for the write that may come last
    std::string_view label;       // names the statement in its failure
  };
  // Runs statements in turn, as Execute would run each, in one round trip where the engine can:
  // reads whose values are all known before the first answer is needed, the last one perhaps a
  // write. Returns the rows the last one changed, or nullopt when it is an insert whose key was
  // taken (DuplicateKeyError, not raised: the reads before it keep their rows). Raises any other
  // first failure; a read that failed or did not run holds no columns, so the reads that all
  // hold columns ran. A lock timeout tries them all again as Execute would the first.
  std::optional<int64_t> ExecuteTogether(std::span<const Together> statements);

  // A read to run right after the commit of the transaction under way, in the commit's round
  // trip where the engine can (a server's): the statement and its values, one per parameter.
  // Replaces one given before; forgotten when the transaction rolls back.
  void ReadAfterCommit(std::shared_ptr<Statement> statement, std::vector<Variant> values);
  // The rows of the read run after the last commit, when statement and params are those it ran
  // with and nothing else ran on the engine since (so they are what running it now would have
  // read but for other connections' work meanwhile); nullopt otherwise. Forgets the read.
  std::optional<ResultSet> TakeReadAfterCommit(const Statement& statement,
                                               std::span<const Variant* const> params);

  // One transaction at a time. The database transaction begins with the first statement after
  // StartTransaction, so that statement may still attach the databases it names. Each raises
  // DatabaseError, also when no transaction (or already one) is active.
  void StartTransaction();
  void Commit();
  void Rollback();
  bool InTransaction() const { return transaction_ != TransactionState::kNone; }

  // Texts read with '?' for characters the code page cannot hold, since the engine opened.
  const TextLoss& LostTexts() const { return codec_->lost; }

  // Code page of the texts the system exchanges with this engine.
  void SetCodePage(int code_page);
  int CodePage() const { return codec_->code_page; }
  Dialect dialect() const { return setup_.dialect; }
  // The rules of the engine's dialect.
  const SqlDialect& rules() const { return rules_; }
  // Statements compiled so far (cache misses): lets callers see that reuse works.
  int64_t CompileCount() const { return compile_count_; }
  // Catalog queries run so far for the column types the rewriter needs: one per schema.
  int64_t CatalogQueryCount() const { return catalog_queries_; }

 protected:
  Engine(EngineSetup setup, bool utf8_storage);
  // Compiles a final statement text, already in the database's encoding.
  virtual std::unique_ptr<Statement> CompileText(const std::string& sql) = 0;
  // Attaches file as schema (a quoted name in the database's encoding). Called outside
  // database transactions only.
  virtual void AttachFile(const std::string& schema, const std::filesystem::path& file) = 0;
  // The database transaction: begin, commit, roll back.
  virtual void BeginWork() = 0;
  virtual void CommitWork() = 0;
  virtual void RollbackWork() = 0;
  // Reads what was sent ahead and is still in flight, dropping its failures: a caller that
  // failed between sending and syncing leaves nothing in flight that refers to its results.
  virtual void AbandonFlight() {}
  // CommitWork, then the read (a SELECT) in the same round trip, its rows into result. A failure
  // of the read is not raised: result then has no columns. False: the engine cannot, nothing
  // was done.
  virtual bool CommitWorkAndRead(Statement& /*read*/, std::span<const Variant* const> /*params*/,
                                 ResultSet& /*result*/) {
    return false;
  }

  std::shared_ptr<TextCodec> codec_;

 private:
  enum class TransactionState { kNone, kRequested, kBegun };
  RewrittenStatement Rewrite(std::string_view sql);
  // CatalogSession, for the dialect's map of the databases.
  const EngineSetup& SessionSetup() const override { return setup_; }
  ResultSet CatalogQuery(const std::string& sql, const std::vector<std::string>& values) override;
  void AttachDatabase(const std::string& database, const std::string& schema,
                      const std::filesystem::path& file) override;
  // The declared types of the columns of a table of database (empty: the connected one), read
  // from the database's catalog once per table; empty for a table that does not exist.
  std::map<std::string, ValueType> ColumnTypes(const std::string& database,
                                               const std::string& table);
  void EndTransaction(bool commit);
  // Runs run as Execute runs one statement: beginning a requested transaction first and, when
  // it begins the transaction or runs alone, trying it again after a lock timeout.
  template <typename Run>
  int64_t WithLockAttempts(Run run);

  static constexpr size_t kCacheSize = 64;
  EngineSetup setup_;
  const SqlDialect& rules_;
  std::unique_ptr<DatabaseMap> databases_;  // null where statements name databases as written
  // By "<database>.<table>" in upper case; tables that exist only.
  std::unordered_map<std::string, std::map<std::string, ValueType>> column_types_;
  // Least recently used first.
  std::list<std::pair<std::string, std::shared_ptr<Statement>>> cache_;
  std::unordered_map<std::string_view, decltype(cache_)::iterator> cache_index_;
  int64_t compile_count_ = 0;
  int64_t catalog_queries_ = 0;
  // PostgreSQL: the upper-cased schemas whose column types were read whole, and what was read
  // (shared with the process's other engines on the same database while one holds it).
  std::unordered_set<std::string> schemas_read_;
  std::vector<std::shared_ptr<const SchemaColumnTypes>> schemas_held_;
  TransactionState transaction_ = TransactionState::kNone;
  struct ReadAfter {
    std::shared_ptr<Statement> statement;
    std::vector<Variant> values;
    std::optional<ResultSet> rows;  // once run after the commit
  };
  std::optional<ReadAfter> read_after_commit_;
};

// Which engine serves a provider, from HKEY_CLASSES_ROOT\<provider> of the registry file:
// "Engine" (sqlite|odbc|postgres), "Driver" (ODBC driver name), "Dialect" (mssql|sqlite|postgres),
// "Options" (further ODBC attributes "K=V;..."), "BusyTimeout" (milliseconds a statement of the
// SQLite dialect waits for another connection's lock). No key or no "Engine" means the embedded
// sqlite engine; "postgres" the libpq engine (PostgreSQL's dialect, no driver). Without
// "Dialect" a driver whose name holds SQLITE or POSTGRES speaks that dialect, any other T-SQL.
struct EngineChoice {
  bool odbc = false;
  bool libpq = false;  // "Engine"="postgres"
  std::string driver;
  Dialect dialect = Dialect::kSqlite;
  std::string options;
  int busy_timeout_ms = kDefaultBusyTimeoutMs;
};
EngineChoice ChooseEngine(const RegistryFile& registry, std::string_view provider);

// The SQLDriverConnect text for an ODBC engine: for the SQLite dialect the database file
// (Database=<Data Source>/<Initial Catalog>.sqlite, never created); for T-SQL the server, database,
// login and the client character set of the code page (FreeTDS's ClientCharset); for PostgreSQL
// the server, port and database of Data Source ("HOST[:PORT]/DATABASE", see
// ParsePostgresDataSource), the login, and no rollback by the driver after a failed statement
// (Protocol=7.4-0: its savepoint per statement would cost a round trip each) and the driver's
// log files off (CommLog=0, Debug=0, unless "Options" names them); then the registry's "Options".
// Values holding ';' or braces are braced. Raises DatabaseError for a Data Source that names no
// PostgreSQL database.
std::string OdbcConnectText(const EngineChoice& choice, const EngineSetup& setup,
                            std::string_view connection_string);

// An ODBC attribute value, braced when it holds characters that would end it (';', braces,
// blanks at either end).
std::string OdbcValue(std::string_view value);

// libpq's connect keywords for the libpq engine: host, port and database of Data Source
// ("HOST[:PORT]/DATABASE", see ParsePostgresDataSource), user and password of the connection
// string, and application_name. Raises DatabaseError for a Data Source that names no PostgreSQL
// database.
std::vector<std::pair<std::string, std::string>> PostgresConnectParameters(
    const EngineSetup& setup, std::string_view connection_string);

// Where a PostgreSQL Data Source ("HOST[:PORT]/DATABASE", the MainServerName of the server
// configuration) points. Port 5432 when none is given. Raises DatabaseError saying what the
// text must look like.
struct PostgresAddress {
  std::string host;
  int port = 5432;
  std::string database;
};
PostgresAddress ParsePostgresDataSource(std::string_view data_source);

// Opens the engine the registry assigns to the connection string's provider. Raises
// DatabaseError saying what to fix (missing database file, bad registry entry, refused login).
std::unique_ptr<Engine> OpenEngine(std::string_view connection_string, int code_page,
                                   const RegistryFile& registry);

// The file of database name: <data_source>/<name>.sqlite. Raises DatabaseError for a name that
// is no plain file name or a Data Source that cannot be mapped.
std::filesystem::path DatabaseFile(std::string_view data_source, std::string_view name);

// A date parameter as the dialect reads it (SqlDialect::DateParamText): 'YYYY-MM-DD
// HH:MM:SS.SSS' for SQLite and PostgreSQL, the unambiguous 'YYYY-MM-DDTHH:MM:SS.SSS' for SQL
// Server.
std::string DateParamText(DateTime value, Dialect dialect);

// A bound text as the dialect keeps it (SqlDialect::StoredText). SQL Server ignores trailing blanks
// when it compares texts; SQLite and PostgreSQL do not, so with their dialects texts enter the
// database without them (and the rewriter drops them from the literals a statement compares), which
// makes every comparison ignore them. T-SQL keeps the text as it is.
std::string_view StoredText(std::string_view text, Dialect dialect);

// The version of the text rules a SQLite database file follows (PRAGMA user_version): texts
// compare without case (COLLATE NOCASE) and are kept without trailing blanks, also when another
// client writes them (triggers "tessary_trim_<table>_insert" and "_update" trim them). The shipped
// schema makes files of version 1; the embedded engine brings a file below this version to it
// when it opens or attaches it.
inline constexpr int kTextRulesVersion = 2;

// Brings the main database of a SQLite connection opened without the database components to the
// text rules, as the embedded engine does when it first opens an older file, so that a file
// made from the shipped schema has them before any run. file names it in messages; messages
// are UTF-8. Raises DatabaseError.
void ApplySqliteTextRules(sqlite3* db, const std::filesystem::path& file);

// A field type from a declared column type ("INTEGER", "varchar(10)", "DATETIME", ...); kUnknown
// when it says nothing.
FieldType FieldTypeFromDeclared(std::string_view declared);

// Columns whose type is still unknown take the type of their first non-NULL value (kString when
// every value is NULL).
void InferUnknownTypes(ResultSet& result);

// The error for a parameter value no database takes (an array or an object).
DatabaseError UnbindableValue(int number, const Variant& value);

// Raises the error for an engine message: DuplicateKeyError when duplicate, else DatabaseError.
[[noreturn]] void ThrowDatabaseError(const std::string& message,
                                     std::vector<EngineError::SubError> errors, bool duplicate);

}  // namespace tessary::db
