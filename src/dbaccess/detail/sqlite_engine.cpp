#include "dbaccess/detail/sqlite_engine.h"

#include <sqlite3.h>

#include <chrono>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dbaccess/detail/sqlite_text_rules.h"
#include "platform/date_time.h"
#include "platform/paths.h"

namespace tessary::db {
namespace {

// The database handle; statements keep it alive, so it closes after the last of them.
class SqliteHandle {
 public:
  explicit SqliteHandle(sqlite3* db) : db_(db) {}
  SqliteHandle(const SqliteHandle&) = delete;
  SqliteHandle& operator=(const SqliteHandle&) = delete;
  ~SqliteHandle() { sqlite3_close_v2(db_); }
  sqlite3* get() const { return db_; }
  // The file keeps its texts in UTF-8 (as files made by the system do; attached files always
  // share the encoding of the main one), so their bytes can be read as they are stored.
  bool utf8_file = false;

 private:
  sqlite3* db_;
};

struct StatementFinalize {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementFinalize>;

// The files of the connection: SQLite does not say which of them is damaged.
std::string DatabaseFiles(sqlite3* db) {
  std::string files;
  for (int i = 0; const char* name = sqlite3_db_name(db, i); ++i) {
    const char* file = sqlite3_db_filename(db, name);
    if (file != nullptr && *file != '\0') files += (files.empty() ? "" : ", ") + FromOsPath(file);
  }
  return files;
}

// Raises the connection's error; the sub-error keeps SQLite's own text.
[[noreturn]] void ThrowSqlite(sqlite3* db, const TextCodec& codec) {
  const int code = sqlite3_extended_errcode(db);
  const std::string message = codec.FromDatabase(sqlite3_errmsg(db));
  const bool damaged = (code & 0xFF) == SQLITE_CORRUPT || (code & 0xFF) == SQLITE_NOTADB;
  ThrowDatabaseError(
      damaged ? message + " (one of the database files " + DatabaseFiles(db) + ")" : message,
      {{code, message}}, code == SQLITE_CONSTRAINT_UNIQUE || code == SQLITE_CONSTRAINT_PRIMARYKEY);
}

// SQLite's own text of an error, without what this engine added.
std::string SqliteText(const DatabaseError& e) {
  return e.Errors().empty() ? e.what() : e.Errors().front().message;
}

void Exec(sqlite3* db, const TextCodec& codec, const std::string& sql) {
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) ThrowSqlite(db, codec);
}

StatementPtr Prepare(sqlite3* db, const TextCodec& codec, const std::string& sql) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr) !=
      SQLITE_OK) {
    ThrowSqlite(db, codec);
  }
  return StatementPtr(raw);
}

// What one run of a statement gave: its first row's first column as text, or the error.
struct StepResult {
  int code = SQLITE_OK;  // extended result code of a failed step; SQLITE_OK when it ran
  std::string message;   // the error in the code page
  std::string first;
};

// Runs s once and leaves it ready for its next use. The error is taken before the reset.
StepResult StepOnce(sqlite3* db, const TextCodec& codec, sqlite3_stmt* s) {
  StepResult r;
  const int rc = sqlite3_step(s);
  if (rc == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    if (text != nullptr) r.first = text;
  } else if (rc != SQLITE_DONE) {
    r.code = sqlite3_extended_errcode(db);
    r.message = codec.FromDatabase(sqlite3_errmsg(db));
  }
  sqlite3_reset(s);
  return r;
}

[[noreturn]] void ThrowStep(const StepResult& r) {
  ThrowDatabaseError(r.message, {{r.code, r.message}},
                     r.code == SQLITE_CONSTRAINT_UNIQUE || r.code == SQLITE_CONSTRAINT_PRIMARYKEY);
}

bool IsBusy(int code) { return (code & 0xFF) == SQLITE_BUSY || (code & 0xFF) == SQLITE_LOCKED; }

// Puts schema ("main" or a quoted attached name) into write-ahead logging unless it is there
// already, and lets commits wait for the log only, not for the database file (a commit survives
// the process, as before; only the machine failing may lose the last ones). Runs that open the
// same new file at the same moment race to switch the mode, and SQLite does not wait for the
// loser, so a switch refused as busy is tried again until the busy timeout has passed.
void UseWriteAheadLog(sqlite3* db, const TextCodec& codec, const std::string& schema,
                      int busy_timeout_ms) {
  const StatementPtr read_mode = Prepare(db, codec, "PRAGMA " + schema + ".journal_mode");
  const StatementPtr set_wal = Prepare(db, codec, "PRAGMA " + schema + ".journal_mode=WAL");
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(busy_timeout_ms);
  while (true) {
    StepResult r = StepOnce(db, codec, read_mode.get());
    if (r.code == SQLITE_OK && sqlite3_stricmp(r.first.c_str(), "wal") == 0) break;
    // A database that cannot log ahead (one in memory) keeps its mode, as SQLite decides.
    if (r.code == SQLITE_OK) r = StepOnce(db, codec, set_wal.get());
    if (r.code == SQLITE_OK) break;
    if (!IsBusy(r.code) || std::chrono::steady_clock::now() >= deadline) ThrowStep(r);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  Exec(db, codec, "PRAGMA " + schema + ".synchronous=NORMAL");
}

// A column value stored as the declared type asks: ADO hands a numeric column's value as a
// number and a date column's as a date, whatever SQLite's storage class of the value is. Texts
// are stored as they come when the code page reads them alike (dates are parsed when read);
// others are converted at once, so that every text that lost characters is counted.
void StoreColumnValue(sqlite3_stmt* s, int c, FieldType type, const TextCodec& codec,
                      bool utf8_file, RowStore& row) {
  // One look-up of the value, read then with the value functions: every column_* call would
  // look the column up again. (The value is SQLite's "unprotected" kind, which is safe while one
  // thread uses the connection, as the engine always does.)
  sqlite3_value* value = sqlite3_column_value(s, c);
  switch (sqlite3_value_type(value)) {
    case SQLITE_NULL:
      row.AddNull();
      return;
    case SQLITE_INTEGER: {
      const int64_t v = sqlite3_value_int64(value);
      if (type == FieldType::kFloat) {
        row.AddDouble(static_cast<double>(v));
      } else if (type == FieldType::kString) {
        row.AddText(std::to_string(v));
      } else if (type == FieldType::kLargeInt) {
        row.AddLargeInteger(v);
      } else {
        row.AddInteger(v);
      }
      return;
    }
    case SQLITE_FLOAT:
      if (type == FieldType::kString) {
        row.AddText(reinterpret_cast<const char*>(sqlite3_value_text(value)));
      } else {
        row.AddDouble(sqlite3_value_double(value));
      }
      return;
    case SQLITE_BLOB: {
      const auto* data = static_cast<const char*>(sqlite3_value_blob(value));
      row.AddText(std::string_view(data == nullptr ? "" : data,
                                   static_cast<size_t>(sqlite3_value_bytes(value))));
      return;
    }
    default: {
      // A text's bytes as stored: sqlite3_value_text would first copy each text read from a
      // record to end it with a NUL.
      const auto* data = static_cast<const char*>(utf8_file ? sqlite3_value_blob(value)
                                                            : sqlite3_value_text(value));
      const std::string_view text(data == nullptr ? "" : data,
                                  static_cast<size_t>(sqlite3_value_bytes(value)));
      if (codec.Unchanged(text)) {
        if (type == FieldType::kDateTime) {
          row.AddDateText(text);
        } else {
          row.AddText(text);
        }
        return;
      }
      if (type == FieldType::kDateTime) {
        if (auto d = TryParseDateTime(text)) {
          row.AddDate(*d);
          return;
        }
      }
      row.AddText(codec.FromDatabaseKept(text));
    }
  }
}

class SqliteStatement : public Statement {
 public:
  SqliteStatement(std::shared_ptr<SqliteHandle> db, std::shared_ptr<TextCodec> codec,
                  std::vector<StatementPtr> statements)
      : db_(std::move(db)), codec_(std::move(codec)) {
    for (StatementPtr& s : statements) {
      Part& part = parts_.emplace_back();
      part.params = sqlite3_bind_parameter_count(s.get());
      part.statement = std::move(s);
      params_ += part.params;
    }
  }

  int ParamCount() const override { return params_; }

  int64_t Execute(std::span<const Variant* const> params, ResultSet* result) override {
    sqlite3* db = db_->get();
    size_t next = 0;
    int64_t changed = 0;
    for (Part& part : parts_) {
      sqlite3_stmt* s = part.statement.get();
      // Reset even when binding or stepping raises, so the statement is ready for its next use
      // and holds no read lock. Texts bound in place are never read after the run: the next one
      // binds every parameter anew first. Only a run that failed, perhaps halfway through its
      // binding, lets go of them at once.
      struct Reset {
        sqlite3_stmt* s;
        bool clear = true;
        ~Reset() {
          sqlite3_reset(s);
          if (clear) sqlite3_clear_bindings(s);
        }
      } reset{s};
      for (int p = 1; p <= part.params; ++p) Bind(s, p, *params[next++]);
      const int columns = sqlite3_column_count(s);
      if (columns > 0 && result != nullptr) {
        result->columns = Columns(part, columns);
        result->rows.clear();
      }
      const int64_t before = sqlite3_total_changes64(db);
      while (true) {
        const int rc = sqlite3_step(s);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) ThrowSqlite(db, *codec_);
        if (columns > 0 && result != nullptr) {
          for (int c = 0; c < columns; ++c) {
            StoreColumnValue(s, c, result->columns[static_cast<size_t>(c)].type, *codec_,
                             db_->utf8_file, result->rows);
          }
          result->rows.EndRow();
        }
      }
      // sqlite3_changes keeps the count of the last INSERT/UPDATE/DELETE, also when this
      // statement was none of them.
      if (columns == 0 && sqlite3_total_changes64(db) != before) changed += sqlite3_changes64(db);
      reset.clear = false;
    }
    if (result != nullptr) InferUnknownTypes(*result);
    return changed;
  }

 private:
  // One statement of the text, with its result columns as declared, read once: SQLite gives
  // them anew only when it compiles the statement again (after a schema change).
  struct Part {
    StatementPtr statement;
    int params = 0;
    std::vector<ColumnInfo> columns;
    int compiled = -1;  // SQLITE_STMTSTATUS_REPREPARE when the columns were read
  };

  const std::vector<ColumnInfo>& Columns(Part& part, int columns) const {
    sqlite3_stmt* s = part.statement.get();
    const int compiled = sqlite3_stmt_status(s, SQLITE_STMTSTATUS_REPREPARE, 0);
    if (compiled == part.compiled && part.columns.size() == static_cast<size_t>(columns)) {
      return part.columns;
    }
    part.columns.clear();
    for (int c = 0; c < columns; ++c) {
      const char* declared = sqlite3_column_decltype(s, c);
      part.columns.push_back({codec_->FromDatabase(sqlite3_column_name(s, c)),
                              FieldTypeFromDeclared(declared == nullptr ? "" : declared)});
    }
    part.compiled = compiled;
    return part.columns;
  }

  void Bind(sqlite3_stmt* s, int p, const Variant& v) const {
    int rc = SQLITE_OK;
    switch (v.Type()) {
      case VarType::kEmpty:
      case VarType::kNull:
        rc = sqlite3_bind_null(s, p);
        break;
      case VarType::kSmallInt:
      case VarType::kInteger:
      case VarType::kByte:
      case VarType::kInt64:
        rc = sqlite3_bind_int64(s, p, v.ToInt64());
        break;
      case VarType::kBoolean:
        rc = sqlite3_bind_int(s, p, v.ToBool() ? 1 : 0);
        break;
      case VarType::kSingle:
      case VarType::kDouble:
      case VarType::kCurrency:
        rc = sqlite3_bind_double(s, p, v.ToDouble());
        break;
      case VarType::kDate:
        rc = BindText(s, p, DateParamText(v.ToDate(), Dialect::kSqlite));
        break;
      case VarType::kString: {
        // A text the conversion leaves as it is is bound in place: the caller's value outlives
        // the execution (see Execute for what follows it).
        const std::string_view text = rules_.StoredText(v.Text());
        if (codec_->Unchanged(text)) {
          rc = sqlite3_bind_text64(s, p, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
        } else {
          // Copied by SQLite: the kept conversion may go with the next one.
          const std::string_view converted = codec_->ToDatabaseKept(text);
          rc = sqlite3_bind_text64(s, p, converted.data(), converted.size(), SQLITE_TRANSIENT,
                                   SQLITE_UTF8);
        }
        break;
      }
      default:
        throw UnbindableValue(p, v);
    }
    if (rc != SQLITE_OK) ThrowSqlite(db_->get(), *codec_);
  }

  static int BindText(sqlite3_stmt* s, int p, const std::string& text) {
    return sqlite3_bind_text64(s, p, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  }

  std::shared_ptr<SqliteHandle> db_;
  std::shared_ptr<TextCodec> codec_;
  const SqlDialect& rules_ = DialectRules(Dialect::kSqlite);
  std::vector<Part> parts_;
  int params_ = 0;
};

class SqliteEngine : public Engine {
 public:
  SqliteEngine(EngineSetup setup, std::shared_ptr<SqliteHandle> db, std::string main_file)
      : Engine(setup, true),
        db_(std::move(db)),
        busy_timeout_ms_(setup.busy_timeout_ms),
        files_(std::move(main_file)),
        // Compiled once (and again after an attach): a run begins and commits a transaction per
        // document.
        begin_(Prepare(db_->get(), *codec_, "BEGIN IMMEDIATE")),
        commit_(Prepare(db_->get(), *codec_, "COMMIT")),
        rollback_(Prepare(db_->get(), *codec_, "ROLLBACK")) {}

  // BEGIN IMMEDIATE takes the write lock of every database attached when it was compiled, each
  // waiting up to the busy timeout for other writers. A lock taken later, by a write after a read
  // of the same database, would not wait at all: SQLite refuses to upgrade a read at once when
  // another connection writes. A transaction whose locks are still held elsewhere after the
  // busy timeout tries again a few times before it gives up.
  void BeginWork() override {
    for (int attempt = 1;; ++attempt) {
      const StepResult r = StepOnce(db_->get(), *codec_, begin_.get());
      if (r.code == SQLITE_OK) return;
      if (!IsBusy(r.code)) ThrowStep(r);
      if (attempt == kLockAttempts) {
        throw LockTimeoutError(r.message + ": another connection kept " + files_ +
                                   " locked; waited " + std::to_string(kLockAttempts) + " times " +
                                   std::to_string(busy_timeout_ms_) +
                                   " ms (the busy timeout) for its write lock",
                               {{r.code, r.message}});
      }
    }
  }
  void CommitWork() override { Run(commit_); }
  void RollbackWork() override {
    // A failed statement may have rolled the transaction back already.
    if (sqlite3_get_autocommit(db_->get()) == 0) Run(rollback_);
  }

 protected:
  std::unique_ptr<Statement> CompileText(const std::string& sql) override {
    sqlite3* db = db_->get();
    std::vector<StatementPtr> parts;
    const char* tail = sql.c_str();
    const char* const end = sql.c_str() + sql.size();
    while (tail < end) {
      sqlite3_stmt* s = nullptr;
      const char* next = nullptr;
      if (sqlite3_prepare_v2(db, tail, static_cast<int>(end - tail), &s, &next) != SQLITE_OK) {
        ThrowSqlite(db, *codec_);
      }
      if (s != nullptr) parts.emplace_back(s);  // null for blanks and comments only
      tail = next;
    }
    return std::make_unique<SqliteStatement>(db_, codec_, std::move(parts));
  }

  void AttachFile(const std::string& schema, const std::filesystem::path& file) override {
    sqlite3* db = db_->get();
    const StatementPtr attach = Prepare(db, *codec_, "ATTACH DATABASE ? AS " + schema);
    const std::string path = file.string();
    sqlite3_bind_text(attach.get(), 1, path.c_str(), -1, SQLITE_TRANSIENT);
    try {
      if (sqlite3_step(attach.get()) != SQLITE_DONE) ThrowSqlite(db, *codec_);
      UseWriteAheadLog(db, *codec_, schema, busy_timeout_ms_);
    } catch (const DatabaseError& e) {
      // A file that is no database shows it only once it is read; it must not stay attached.
      sqlite3_reset(attach.get());
      sqlite3_exec(db, ("DETACH DATABASE " + schema).c_str(), nullptr, nullptr, nullptr);
      throw DatabaseError("cannot use database " + codec_->FromDatabase(schema) + ", file " +
                              FromOsPath(file) + ": " + SqliteText(e),
                          e.Errors());
    }
    try {
      ApplyTextRules(db, *codec_, schema, file);
    } catch (const DatabaseError&) {
      sqlite3_exec(db, ("DETACH DATABASE " + schema).c_str(), nullptr, nullptr, nullptr);
      throw;
    }
    files_ += " or " + FromOsPath(file);
    begin_ = Prepare(db, *codec_, "BEGIN IMMEDIATE");
  }

 private:
  void Run(const StatementPtr& statement) {
    const StepResult r = StepOnce(db_->get(), *codec_, statement.get());
    if (r.code != SQLITE_OK) ThrowStep(r);
  }

  std::shared_ptr<SqliteHandle> db_;
  int busy_timeout_ms_;
  std::string files_;  // the database files of the connection, for messages
  StatementPtr begin_, commit_, rollback_;
};

}  // namespace

std::unique_ptr<Engine> OpenSqliteEngine(EngineSetup setup, const std::filesystem::path& file) {
  sqlite3* raw = nullptr;
  // A connection serves one thread at a time, so SQLite's own locking of each call is not
  // needed.
  const int rc =
      sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  auto db = std::make_shared<SqliteHandle>(raw);
  const TextCodec codec{setup.code_page, true};
  if (rc != SQLITE_OK) {
    throw DatabaseError(
        "cannot open database file " + FromOsPath(file) + ": " +
        codec.FromDatabase(raw == nullptr ? sqlite3_errstr(rc) : sqlite3_errmsg(raw)));
  }
  sqlite3_extended_result_codes(raw, 1);
  // First, so that every later step waits for other connections instead of failing.
  sqlite3_busy_timeout(raw, setup.busy_timeout_ms);
  try {
    UseWriteAheadLog(raw, codec, "main", setup.busy_timeout_ms);
  } catch (const DatabaseError& e) {
    // A file that is no database shows it only once it is read.
    throw DatabaseError("cannot use database file " + FromOsPath(file) + " (Data Source \"" +
                            setup.data_source + "\", Initial Catalog \"" + setup.catalog +
                            "\"): " + SqliteText(e),
                        e.Errors());
  }
  ApplyTextRules(raw, codec, "main", file);
  {
    const StatementPtr encoding = Prepare(raw, codec, "PRAGMA encoding");
    const StepResult r = StepOnce(raw, codec, encoding.get());
    if (r.code != SQLITE_OK) ThrowStep(r);
    db->utf8_file = r.first == "UTF-8";
  }
  return std::make_unique<SqliteEngine>(std::move(setup), std::move(db), FromOsPath(file));
}

}  // namespace tessary::db
