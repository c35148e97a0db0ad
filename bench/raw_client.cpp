/*
 * Puts SQLite, ODBC and libpq behind one RawConnection/RawStatement interface. A connection
 * prepares statements and brackets work with Begin and Commit. A statement takes values by
 * zero-based position, runs with Execute, then walks rows with Next and reads columns as text by
 * index, or finds an index by name with Column. Each back end shifts positions to its own
 * numbering and keeps bound values and fetched text in storage the statement or its library owns,
 * so a view from Text should be copied before the statement moves on.
 */
#include "raw_client.h"

// clang-format off
#include <sql.h>
#include <sqlext.h>
// clang-format on
#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

namespace tessary::bench {
namespace {

// Names match when they have the same length and agree letter for letter with case ignored. The
// cast to unsigned char keeps bytes above 127 from reaching toupper as negative values.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// reset_ tells whether the statement is idle. SQLite refuses new bindings on a stepped statement,
// so every Bind and Execute first resets it, skipping the call when it is already idle.
class SqliteStatement : public RawStatement {
 public:
  SqliteStatement(sqlite3* db, const std::string& sql) : db_(db) {
    if (sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) !=
        SQLITE_OK) {
      throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db) + " in " + sql);
    }
  }
  ~SqliteStatement() override { sqlite3_finalize(stmt_); }

  void Bind(int position, std::string_view text) override {
    Reset();
    // SQLite numbers parameters from 1, hence position + 1. SQLITE_TRANSIENT makes SQLite copy the
    // text, so the caller's view may end when Bind returns.
    sqlite3_bind_text(stmt_, position + 1, text.data(), static_cast<int>(text.size()),
                      SQLITE_TRANSIENT);
  }
  void Bind(int position, double number) override {
    Reset();
    sqlite3_bind_double(stmt_, position + 1, number);
  }
  void Bind(int position, int64_t number) override {
    Reset();
    sqlite3_bind_int64(stmt_, position + 1, number);
  }

  void Execute() override {
    // Execute steps once at once, so a statement without rows does all its work here. first_ keeps
    // whether a row came, and pending_ lets the first Next hand it back without stepping again.
    Reset();
    reset_ = false;
    first_ = Step();
    pending_ = true;
  }

  bool Next() override {
    if (pending_) {
      pending_ = false;
      return first_;
    }
    return Step();
  }

  // A NULL column gives an empty view. The view points into SQLite's memory and lasts only until
  // the next step or reset.
  std::string_view Text(int column) override {
    const auto* text = sqlite3_column_text(stmt_, column);
    return text == nullptr ? std::string_view()
                           : std::string_view(reinterpret_cast<const char*>(text),
                                              sqlite3_column_bytes(stmt_, column));
  }

  int Column(std::string_view name) override {
    for (int c = 0; c < sqlite3_column_count(stmt_); ++c) {
      if (SameName(sqlite3_column_name(stmt_, c), name)) return c;
    }
    throw std::runtime_error("no column " + std::string(name));
  }

  // sqlite3_reset keeps the bound values, so the statement can run again without binding anew.
  void Close() override { Reset(); }

 private:
  void Reset() {
    if (reset_) return;
    sqlite3_reset(stmt_);
    reset_ = true;
  }
  bool Step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db_));
    return false;
  }

  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
  // A freshly prepared statement counts as reset, so the first Bind or Execute skips
  // sqlite3_reset.
  bool first_ = false, pending_ = false, reset_ = true;
};

class SqliteConnection : public RawConnection {
 public:
  // Opens the main file read-write without creating it, and waits up to ten seconds on a locked
  // database before failing. With an attached path, that file joins under the schema name DEMO
  // with the same journal settings.
  SqliteConnection(const std::filesystem::path& main, const std::filesystem::path& attached) {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(main.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    handle_.reset(db);  // a handle is made even when the open fails
    db_ = db;
    if (rc != SQLITE_OK) throw std::runtime_error("cannot open " + main.string());
    sqlite3_busy_timeout(db_, 10000);
    Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL");
    if (!attached.empty()) {
      Exec("ATTACH DATABASE '" + attached.string() + "' AS \"DEMO\"");
      Exec("PRAGMA \"DEMO\".journal_mode=WAL; PRAGMA \"DEMO\".synchronous=NORMAL");
    }
    // BEGIN IMMEDIATE takes the write lock when the transaction starts, so contention shows at
    // Begin, within the busy timeout, rather than at a later write.
    begin_ = std::make_unique<SqliteStatement>(db_, "BEGIN IMMEDIATE");
    commit_ = std::make_unique<SqliteStatement>(db_, "COMMIT");
  }

  std::unique_ptr<RawStatement> Prepare(const std::string& sql) override {
    return std::make_unique<SqliteStatement>(db_, sql);
  }
  void Begin() override { begin_->Execute(); }
  void Commit() override { commit_->Execute(); }

 private:
  void Exec(const std::string& sql) {
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
      throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db_));
    }
  }
  struct Close {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
  };
  // Declared first, so closed after the statements.
  std::unique_ptr<sqlite3, Close> handle_;
  sqlite3* db_ = nullptr;
  std::unique_ptr<SqliteStatement> begin_, commit_;
};

// Only the first diagnostic record is read. The zeroed buffer gives an empty message when no
// record exists.
[[noreturn]] void ThrowOdbc(SQLSMALLINT type, SQLHANDLE handle, const std::string& what) {
  SQLCHAR state[6] = {}, text[SQL_MAX_MESSAGE_LENGTH] = {};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  SQLGetDiagRec(type, handle, 1, state, &native, text, sizeof text, &length);
  throw std::runtime_error("odbc: " + what + ": " + reinterpret_cast<char*>(text));
}

// An ODBC handle, freed with its owner.
class OdbcHandle {
 public:
  // ODBC requires an environment's version to be set before a connection handle is allocated on
  // it, so it is set here.
  OdbcHandle(SQLSMALLINT type, SQLHANDLE parent) : type_(type) {
    if (!SQL_SUCCEEDED(SQLAllocHandle(type, parent, &handle_))) {
      throw std::runtime_error("odbc: cannot allocate a handle");
    }
    if (type == SQL_HANDLE_ENV) {
      SQLSetEnvAttr(handle_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    }
  }
  // Not copyable, so each handle is freed exactly once.
  OdbcHandle(const OdbcHandle&) = delete;
  OdbcHandle& operator=(const OdbcHandle&) = delete;
  ~OdbcHandle() { SQLFreeHandle(type_, handle_); }
  SQLHANDLE get() const { return handle_; }

 private:
  SQLSMALLINT type_;
  SQLHANDLE handle_ = SQL_NULL_HANDLE;
};

class OdbcStatement : public RawStatement {
 public:
  // handle_ is declared before stmt_, so it is allocated before stmt_ copies it. The value,
  // integer and indicator vectors get one slot per marker and are never resized later. A position
  // past them throws from at().
  OdbcStatement(SQLHDBC dbc, const std::string& sql)
      : handle_(SQL_HANDLE_STMT, dbc), stmt_(handle_.get()) {
    if (!SQL_SUCCEEDED(SQLPrepare(stmt_, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())),
                                  SQL_NTS))) {
      ThrowOdbc(SQL_HANDLE_STMT, stmt_, "prepare " + sql);
    }
    SQLSMALLINT markers = 0;
    SQLNumParams(stmt_, &markers);
    values_.resize(markers);
    integers_.resize(markers);
    indicators_.resize(markers);
  }

  void Bind(int position, std::string_view text) override { BindText(position, text, SQL_VARCHAR); }
  // Numbers as their decimal text, as the database components send them.
  void Bind(int position, double number) override {
    // to_chars without a precision writes the shortest text that reads back to the same double,
    // for example 0.1 as "0.1". Thirty-two bytes hold any double.
    char digits[32];
    BindText(position,
             std::string_view(digits, std::to_chars(digits, digits + sizeof digits, number).ptr),
             SQL_NUMERIC);
  }
  void Bind(int position, int64_t number) override {
    Closed();
    const auto n = static_cast<size_t>(position);
    integers_.at(n) = number;
    indicators_[n] = 0;
    // 19 is the digit count of the largest 64-bit integer. The null length pointer suits a
    // fixed-size C type.
    if (!SQL_SUCCEEDED(SQLBindParameter(stmt_, static_cast<SQLUSMALLINT>(position + 1),
                                        SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 19, 0,
                                        &integers_[n], 0, nullptr))) {
      ThrowOdbc(SQL_HANDLE_STMT, stmt_, "bind");
    }
  }

  void Execute() override {
    Closed();
    // SQL_NO_DATA counts as success, since an update or delete that matches no row returns it. A
    // result without columns makes Next return false without fetching.
    const SQLRETURN rc = SQLExecute(stmt_);
    if (rc != SQL_NO_DATA && !SQL_SUCCEEDED(rc)) ThrowOdbc(SQL_HANDLE_STMT, stmt_, "execute");
    open_ = true;
    SQLSMALLINT columns = 0;
    SQLNumResultCols(stmt_, &columns);
    has_rows_ = columns > 0;
    // columns_ grows to the widest result seen and never shrinks.
    if (columns_.size() < static_cast<size_t>(columns)) columns_.resize(columns);
  }

  bool Next() override {
    if (!has_rows_) return false;
    const SQLRETURN rc = SQLFetch(stmt_);
    if (rc == SQL_NO_DATA) return false;
    if (!SQL_SUCCEEDED(rc)) ThrowOdbc(SQL_HANDLE_STMT, stmt_, "fetch");
    return true;
  }

  std::string_view Text(int column) override {
    // One SQLGetData call into a 4096-byte buffer. A longer value keeps its first 4095 bytes, for
    // example 5000 becomes 4095, because the last byte holds the terminating null. The copy in
    // columns_ lasts until the next Text on the same column.
    char buffer[4096];
    SQLLEN length = 0;
    if (!SQL_SUCCEEDED(SQLGetData(stmt_, static_cast<SQLUSMALLINT>(column + 1), SQL_C_CHAR, buffer,
                                  sizeof buffer, &length))) {
      ThrowOdbc(SQL_HANDLE_STMT, stmt_, "get data");
    }
    std::string& text = columns_.at(static_cast<size_t>(column));
    if (length == SQL_NULL_DATA) {
      text.clear();
    } else {
      text.assign(buffer, std::min<size_t>(static_cast<size_t>(length), sizeof buffer - 1));
    }
    return text;
  }

  int Column(std::string_view name) override {
    SQLSMALLINT columns = 0;
    SQLNumResultCols(stmt_, &columns);
    for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(columns); ++c) {
      SQLCHAR text[256] = {};
      SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
      SQLULEN size = 0;
      SQLDescribeCol(stmt_, c, text, sizeof text, &length, &type, &size, &digits, &nullable);
      // SQLDescribeCol numbers columns from 1, so the index returned is c - 1.
      if (SameName(reinterpret_cast<char*>(text), name)) return c - 1;
    }
    throw std::runtime_error("no column " + std::string(name));
  }

  void Close() override { Closed(); }

 private:
  // SQL_CLOSE closes the open cursor but keeps the prepared statement and its bindings, so Bind
  // and Execute can follow.
  void Closed() {
    if (!open_) return;
    SQLFreeStmt(stmt_, SQL_CLOSE);
    open_ = false;
  }
  // The driver reads the bound buffer at execute time, so the text is copied into values_[n],
  // whose slot outlives the binding. Each call binds again because assign may move the buffer.
  // Empty text binds with length 0, not as NULL, and a zero column size is never passed.
  void BindText(int position, std::string_view text, SQLSMALLINT sql_type) {
    Closed();
    const auto n = static_cast<size_t>(position);
    std::string& value = values_.at(n);
    value.assign(text);
    indicators_[n] = static_cast<SQLLEN>(value.size());
    if (!SQL_SUCCEEDED(SQLBindParameter(stmt_, static_cast<SQLUSMALLINT>(position + 1),
                                        SQL_PARAM_INPUT, SQL_C_CHAR, sql_type,
                                        std::max<SQLULEN>(1, value.size()), 0, value.data(),
                                        indicators_[n], &indicators_[n]))) {
      ThrowOdbc(SQL_HANDLE_STMT, stmt_, "bind");
    }
  }

  OdbcHandle handle_;
  SQLHSTMT stmt_;
  std::vector<std::string> values_, columns_;
  std::vector<SQLBIGINT> integers_;
  std::vector<SQLLEN> indicators_;
  bool has_rows_ = false, open_ = false;
};

class OdbcConnection : public RawConnection {
 public:
  // env_ is declared before handle_, so the environment is allocated first and freed last.
  explicit OdbcConnection(const std::string& connect_text)
      : env_(SQL_HANDLE_ENV, SQL_NULL_HANDLE),
        handle_(SQL_HANDLE_DBC, env_.get()),
        dbc_(handle_.get()) {
    if (!SQL_SUCCEEDED(SQLDriverConnect(
            dbc_, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(connect_text.c_str())),
            SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT))) {
      ThrowOdbc(SQL_HANDLE_DBC, dbc_, "connect");
    }
    connected_ = true;
  }
  // connected_ keeps a failed connect from being followed by a disconnect.
  ~OdbcConnection() override {
    if (connected_) SQLDisconnect(dbc_);
  }

  std::unique_ptr<RawStatement> Prepare(const std::string& sql) override {
    return std::make_unique<OdbcStatement>(dbc_, sql);
  }
  // With autocommit off, ODBC starts a transaction with the next statement. Commit ends it and
  // turns autocommit back on, so work outside Begin and Commit commits statement by statement.
  void Begin() override {
    SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF),
                      0);
  }
  void Commit() override {
    if (!SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT))) {
      ThrowOdbc(SQL_HANDLE_DBC, dbc_, "commit");
    }
    SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON),
                      0);
  }

 private:
  OdbcHandle env_, handle_;
  SQLHDBC dbc_;
  bool connected_ = false;
};

struct ClearPq {
  void operator()(PGresult* r) const { PQclear(r); }
};
using PqResult = std::unique_ptr<PGresult, ClearPq>;

[[noreturn]] void ThrowPq(PGconn* conn, const PGresult* r, const std::string& what) {
  const char* message = r != nullptr ? PQresultErrorMessage(r) : PQerrorMessage(conn);
  throw std::runtime_error("libpq: " + what + ": " + (message != nullptr ? message : ""));
}

// One statement at a time: each Execute one round trip, as a client without a pipeline runs it.
class PqStatement : public RawStatement {
 public:
  // Names are unique per connection through the counter in PqConnection. Describing the prepared
  // statement gives the marker count, and a marker never bound goes as empty text.
  PqStatement(PGconn* conn, const std::string& sql, int id)
      : conn_(conn), name_("raw_" + std::to_string(id)) {
    const std::string text = DollarMarkers(sql);
    const PqResult r(PQprepare(conn, name_.c_str(), text.c_str(), 0, nullptr));
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) ThrowPq(conn, r.get(), "prepare " + sql);
    const PqResult d(PQdescribePrepared(conn, name_.c_str()));
    values_.resize(static_cast<size_t>(std::max(0, PQnparams(d.get()))));
    pointers_.resize(values_.size());
  }

  void Bind(int position, std::string_view text) override {
    values_.at(static_cast<size_t>(position)).assign(text);
  }
  void Bind(int position, double number) override {
    char digits[32];
    values_.at(static_cast<size_t>(position))
        .assign(digits, std::to_chars(digits, digits + sizeof digits, number).ptr);
  }
  void Bind(int position, int64_t number) override {
    values_.at(static_cast<size_t>(position)) = std::to_string(number);
  }

  void Execute() override {
    // The pointers are refreshed on every run because assigning a value may move its buffer.
    for (size_t i = 0; i < values_.size(); ++i) pointers_[i] = values_[i].c_str();
    result_.reset(PQexecPrepared(conn_, name_.c_str(), static_cast<int>(values_.size()),
                                 pointers_.data(), nullptr, nullptr, 0));
    const ExecStatusType status = PQresultStatus(result_.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      ThrowPq(conn_, result_.get(), "execute " + name_);
    }
    // Each run replaces the previous result. row_ starts at -1 so the first Next lands on row 0.
    row_ = -1;
  }
  // Before any Execute or after Close there is no result, so Next returns false. A command's
  // result has no rows.
  bool Next() override { return result_ && ++row_ < PQntuples(result_.get()); }
  // libpq gives an empty string for NULL. The view lives inside the result until the next Execute
  // or Close.
  std::string_view Text(int column) override {
    return {PQgetvalue(result_.get(), row_, column),
            static_cast<size_t>(PQgetlength(result_.get(), row_, column))};
  }
  int Column(std::string_view name) override {
    for (int c = 0; c < PQnfields(result_.get()); ++c) {
      if (SameName(PQfname(result_.get(), c), name)) return c;
    }
    throw std::runtime_error("no column " + std::string(name));
  }
  void Close() override { result_.reset(); }

 private:
  PGconn* conn_;
  std::string name_;
  std::vector<std::string> values_;
  std::vector<const char*> pointers_;
  PqResult result_;
  int row_ = -1;
};

class PqConnection : public RawConnection {
 public:
  // The destructor calls PQfinish even when the connect failed, which libpq requires to free the
  // connection.
  explicit PqConnection(const std::string& conninfo) : conn_(PQconnectdb(conninfo.c_str())) {
    if (PQstatus(conn_) != CONNECTION_OK) ThrowPq(conn_, nullptr, "connect");
  }
  ~PqConnection() override { PQfinish(conn_); }
  PqConnection(const PqConnection&) = delete;
  PqConnection& operator=(const PqConnection&) = delete;

  std::unique_ptr<RawStatement> Prepare(const std::string& sql) override {
    return std::make_unique<PqStatement>(conn_, sql, ++statements_);
  }
  void Begin() override { Run("BEGIN"); }
  void Commit() override { Run("COMMIT"); }
  // Only commands that return no rows pass. A setup text that returns rows throws here.
  void Run(const char* command) {
    const PqResult r(PQexec(conn_, command));
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) ThrowPq(conn_, r.get(), command);
  }

 private:
  PGconn* conn_;
  int statements_ = 0;
};

}  // namespace

// Replaces each ? outside single or double quotes with $1, $2 and so on, in order. A doubled quote
// closes and reopens the quoted text, so the quoted state stays right. For example, "a = ? AND b =
// '?' AND c = ?" becomes "a = $1 AND b = '?' AND c = $2".
std::string DollarMarkers(const std::string& sql) {
  std::string out;
  int n = 0;
  char quote = 0;
  for (char c : sql) {
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '?') {
      out += "$" + std::to_string(++n);
      continue;
    }
    out += c;
  }
  return out;
}

std::unique_ptr<RawConnection> OpenLibpq(const std::string& conninfo, const std::string& setup) {
  auto connection = std::make_unique<PqConnection>(conninfo);
  // The setup runs once as a single plain command before any statement is prepared.
  if (!setup.empty()) connection->Run(setup.c_str());
  return connection;
}

double RawStatement::Number(int column) {
  const std::string_view text = Text(column);
  double value = 0;
  // Empty or unparsable text leaves 0, and trailing characters are ignored. For example, "12.50"
  // gives 12.5, and "" gives 0.
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

std::unique_ptr<RawConnection> OpenSqlite(const std::filesystem::path& main,
                                          const std::filesystem::path& attached) {
  return std::make_unique<SqliteConnection>(main, attached);
}

std::unique_ptr<RawConnection> OpenOdbc(const std::string& connect_text, const std::string& setup) {
  auto connection = std::make_unique<OdbcConnection>(connect_text);
  // The setup is prepared, run once and freed at once, so it must take no parameters.
  if (!setup.empty()) connection->Prepare(setup)->Execute();
  return connection;
}

}  // namespace tessary::bench
