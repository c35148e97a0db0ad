#include "dbaccess/detail/sqlite_engine.h"

#include <sqlite3.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "platform/date_time.h"
#include "platform/paths.h"

namespace tessary::db {
namespace {

constexpr int kBusyTimeoutMs = 10000;

// The database handle; statements keep it alive, so it closes after the last of them.
class SqliteHandle {
 public:
  explicit SqliteHandle(sqlite3* db) : db_(db) {}
  SqliteHandle(const SqliteHandle&) = delete;
  SqliteHandle& operator=(const SqliteHandle&) = delete;
  ~SqliteHandle() { sqlite3_close_v2(db_); }
  sqlite3* get() const { return db_; }

 private:
  sqlite3* db_;
};

struct StatementFinalize {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementFinalize>;

[[noreturn]] void ThrowSqlite(sqlite3* db, const TextCodec& codec) {
  const int code = sqlite3_extended_errcode(db);
  const std::string message = codec.FromDatabase(sqlite3_errmsg(db));
  ThrowDatabaseError(message, {{code, message}},
                     code == SQLITE_CONSTRAINT_UNIQUE || code == SQLITE_CONSTRAINT_PRIMARYKEY);
}

void Exec(sqlite3* db, const TextCodec& codec, const std::string& sql) {
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) ThrowSqlite(db, codec);
}

Variant Integer(int64_t v, FieldType type) {
  if (type == FieldType::kLargeInt || v < std::numeric_limits<int32_t>::min() ||
      v > std::numeric_limits<int32_t>::max()) {
    return Variant(v);
  }
  return Variant(static_cast<int32_t>(v));
}

// A column value read as the declared type asks: ADO hands a numeric column's value as a number
// and a date column's as a date, whatever SQLite's storage class of the value is.
Variant ColumnValue(sqlite3_stmt* s, int c, FieldType type, const TextCodec& codec) {
  switch (sqlite3_column_type(s, c)) {
    case SQLITE_NULL:
      return Variant::Null();
    case SQLITE_INTEGER: {
      const int64_t v = sqlite3_column_int64(s, c);
      if (type == FieldType::kFloat) return Variant(static_cast<double>(v));
      if (type == FieldType::kString) return Variant(std::to_string(v));
      return Integer(v, type);
    }
    case SQLITE_FLOAT:
      if (type == FieldType::kString) {
        return Variant(reinterpret_cast<const char*>(sqlite3_column_text(s, c)));
      }
      return Variant(sqlite3_column_double(s, c));
    case SQLITE_BLOB: {
      const auto* data = static_cast<const char*>(sqlite3_column_blob(s, c));
      return Variant(std::string(data == nullptr ? "" : data,
                                 static_cast<size_t>(sqlite3_column_bytes(s, c))));
    }
    default: {
      const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(s, c));
      const std::string_view text(data, static_cast<size_t>(sqlite3_column_bytes(s, c)));
      if (type == FieldType::kDateTime) {
        if (auto d = TryParseDateTime(text)) return Variant(*d);
      }
      return Variant(codec.FromDatabase(text));
    }
  }
}

class SqliteStatement : public Statement {
 public:
  SqliteStatement(std::shared_ptr<SqliteHandle> db, std::shared_ptr<TextCodec> codec,
                  std::vector<StatementPtr> parts)
      : db_(std::move(db)), codec_(std::move(codec)), parts_(std::move(parts)) {
    for (const auto& p : parts_) params_ += sqlite3_bind_parameter_count(p.get());
  }

  int ParamCount() const override { return params_; }

  int64_t Execute(std::span<const Variant> params, ResultSet* result) override {
    sqlite3* db = db_->get();
    size_t next = 0;
    int64_t changed = 0;
    for (const auto& part : parts_) {
      sqlite3_stmt* s = part.get();
      // Reset even when binding or stepping raises, so the statement is ready for its next use
      // and holds no read lock.
      const std::unique_ptr<sqlite3_stmt, void (*)(sqlite3_stmt*)> reset(s, [](sqlite3_stmt* p) {
        sqlite3_reset(p);
        sqlite3_clear_bindings(p);
      });
      const int count = sqlite3_bind_parameter_count(s);
      for (int p = 1; p <= count; ++p) Bind(s, p, params[next++]);
      const int columns = sqlite3_column_count(s);
      if (columns > 0 && result != nullptr) ReadColumns(s, columns, *result);
      const int64_t before = sqlite3_total_changes64(db);
      while (true) {
        const int rc = sqlite3_step(s);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) ThrowSqlite(db, *codec_);
        if (columns > 0 && result != nullptr) {
          std::vector<Variant>& row = result->rows.emplace_back();
          row.reserve(static_cast<size_t>(columns));
          for (int c = 0; c < columns; ++c) {
            row.push_back(ColumnValue(s, c, result->columns[static_cast<size_t>(c)].type, *codec_));
          }
        }
      }
      // sqlite3_changes keeps the count of the last INSERT/UPDATE/DELETE, also when this
      // statement was none of them.
      if (columns == 0 && sqlite3_total_changes64(db) != before) changed += sqlite3_changes64(db);
    }
    if (result != nullptr) InferUnknownTypes(*result);
    return changed;
  }

 private:
  void ReadColumns(sqlite3_stmt* s, int columns, ResultSet& result) const {
    result.columns.clear();
    result.rows.clear();
    for (int c = 0; c < columns; ++c) {
      const char* declared = sqlite3_column_decltype(s, c);
      result.columns.push_back({codec_->FromDatabase(sqlite3_column_name(s, c)),
                                FieldTypeFromDeclared(declared == nullptr ? "" : declared)});
    }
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
      case VarType::kString:
        rc = BindText(s, p, codec_->ToDatabase(v.Text()));
        break;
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
  std::vector<StatementPtr> parts_;
  int params_ = 0;
};

class SqliteEngine : public Engine {
 public:
  SqliteEngine(EngineSetup setup, std::shared_ptr<SqliteHandle> db)
      : Engine(std::move(setup), true), db_(std::move(db)) {}

  void BeginWork() override { Exec(db_->get(), *codec_, "BEGIN IMMEDIATE"); }
  void CommitWork() override { Exec(db_->get(), *codec_, "COMMIT"); }
  void RollbackWork() override {
    // A failed statement may have rolled the transaction back already.
    if (sqlite3_get_autocommit(db_->get()) == 0) Exec(db_->get(), *codec_, "ROLLBACK");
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
    sqlite3_stmt* raw = nullptr;
    const std::string sql = "ATTACH DATABASE ? AS " + schema;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK)
      ThrowSqlite(db, *codec_);
    const StatementPtr attach(raw);
    const std::string path = file.string();
    sqlite3_bind_text(raw, 1, path.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(raw) != SQLITE_DONE) ThrowSqlite(db, *codec_);
    Exec(db, *codec_, "PRAGMA " + schema + ".journal_mode=WAL");
  }

 private:
  std::shared_ptr<SqliteHandle> db_;
};

}  // namespace

std::unique_ptr<Engine> OpenSqliteEngine(EngineSetup setup, const std::filesystem::path& file) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
  auto db = std::make_shared<SqliteHandle>(raw);
  const TextCodec codec{setup.code_page, true};
  if (rc != SQLITE_OK) {
    throw DatabaseError(
        "cannot open database file " + FromOsPath(file) + ": " +
        codec.FromDatabase(raw == nullptr ? sqlite3_errstr(rc) : sqlite3_errmsg(raw)));
  }
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);
  Exec(raw, codec, "PRAGMA journal_mode=WAL");
  return std::make_unique<SqliteEngine>(std::move(setup), std::move(db));
}

}  // namespace tessary::db
