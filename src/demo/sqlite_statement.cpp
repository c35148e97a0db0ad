/*
 * Wraps SQLite's C API so that one prepared statement can run many times. SqlValue binds a single
 * typed value. SqliteStatement prepares the statement once, then on each Execute or Query checks
 * the value count, rebinds the values and steps. Every failure raises an Exception ending with the
 * statement's SQL, after a reset, so the same statement can be bound again. ExecSql and QueryInt
 * run one-off texts through a temporary statement.
 */
#include "demo/sqlite_statement.h"

#include <charconv>

#include "platform/exception.h"

namespace tessary::demo {

int SqlValue::BindTo(sqlite3_stmt* stmt, int index) const {
  switch (kind_) {
    case Kind::kInteger:
      return sqlite3_bind_int64(stmt, index, integer_);
    case Kind::kReal:
      return sqlite3_bind_double(stmt, index, real_);
    case Kind::kText:
      break;
  }
  // SQLITE_STATIC makes SQLite read the caller's bytes without a copy, so the viewed text must
  // outlive the run; the explicit size means the view needs no terminating NUL.
  return sqlite3_bind_text(stmt, index, text_.data(), static_cast<int>(text_.size()),
                           SQLITE_STATIC);
}

std::string SqlValue::Text() const {
  switch (kind_) {
    case Kind::kInteger:
      return std::to_string(integer_);
    case Kind::kReal: {
      char buffer[32];
      // to_chars with no format gives the shortest text that reads back to the same double (0.5
      // gives "0.5"), which fits in 32 bytes.
      const auto end = std::to_chars(buffer, buffer + sizeof buffer, real_).ptr;
      return std::string(buffer, end);
    }
    case Kind::kText:
      break;
  }
  return std::string(text_);
}

SqliteStatement::SqliteStatement(sqlite3* db, std::string_view sql) : db_(db) {
  sqlite3_stmt* raw = nullptr;
  const int rc = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()),
                                    SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
  // The handle is owned before the check so that it is finalized even when preparing fails. A null
  // handle with SQLITE_OK means the text held no statement.
  stmt_.reset(raw);
  if (rc != SQLITE_OK || raw == nullptr) {
    throw Exception("cannot prepare \"" + std::string(sql) + "\": " + sqlite3_errmsg(db));
  }
}

void SqliteStatement::Bind(std::span<const SqlValue> values) {
  if (static_cast<int>(values.size()) != sqlite3_bind_parameter_count(stmt_.get())) {
    Fail(std::to_string(values.size()) + " values given for " +
         std::to_string(sqlite3_bind_parameter_count(stmt_.get())) + " parameters of");
  }
  // A statement still mid-run cannot take new bindings, so it is reset first; this also discards
  // the rows of an unfinished Query.
  sqlite3_reset(stmt_.get());
  int index = 1;
  for (const SqlValue& v : values) {
    if (v.BindTo(stmt_.get(), index++) != SQLITE_OK) Fail("cannot bind a value of");
  }
}

void SqliteStatement::Execute(std::span<const SqlValue> values) {
  Bind(values);
  int rc;
  // Rows from a statement run for its effect are skipped.
  while ((rc = sqlite3_step(stmt_.get())) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) {
    // The message is copied before the reset, which could replace the connection's error.
    const std::string why = sqlite3_errmsg(db_);
    sqlite3_reset(stmt_.get());
    Fail(why + ": in");
  }
  sqlite3_reset(stmt_.get());
}

bool SqliteStatement::Query(std::span<const SqlValue> values) {
  Bind(values);
  return Next();
}

bool SqliteStatement::Next() {
  const int rc = sqlite3_step(stmt_.get());
  if (rc == SQLITE_ROW) return true;
  if (rc != SQLITE_DONE) {
    const std::string why = sqlite3_errmsg(db_);
    sqlite3_reset(stmt_.get());
    Fail(why + ": in");
  }
  return false;
}

void SqliteStatement::Reset() { sqlite3_reset(stmt_.get()); }

std::string SqliteStatement::Text(int column) const {
  const auto* text = sqlite3_column_text(stmt_.get(), column);
  return text != nullptr ? std::string(reinterpret_cast<const char*>(text),
                                       sqlite3_column_bytes(stmt_.get(), column))
                         : std::string();
}

void SqliteStatement::Fail(std::string_view what) const {
  throw Exception(std::string(what) + " \"" + sqlite3_sql(stmt_.get()) + "\"");
}

void ExecSql(sqlite3* db, std::string_view sql) { SqliteStatement(db, sql).Execute({}); }

int64_t QueryInt(sqlite3* db, std::string_view sql) {
  SqliteStatement stmt(db, sql);
  // The temporary statement is finalized when stmt goes out of scope, after the value is read.
  return stmt.Query({}) ? stmt.Int64(0) : 0;
}

}  // namespace tessary::demo
