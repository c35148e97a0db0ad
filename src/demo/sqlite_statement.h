#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace tessary::demo {

// One value bound to a statement parameter: an integer, a floating-point number or a UTF-8
// text (a view: the text must live until the statement has run).
class SqlValue {
 public:
  SqlValue(int v) : kind_(Kind::kInteger), integer_(v) {}
  SqlValue(int64_t v) : kind_(Kind::kInteger), integer_(v) {}
  SqlValue(double v) : kind_(Kind::kReal), real_(v) {}
  SqlValue(std::string_view v) : kind_(Kind::kText), text_(v) {}
  SqlValue(const char* v) : kind_(Kind::kText), text_(v) {}
  SqlValue(const std::string& v) : kind_(Kind::kText), text_(v) {}

  // Binds the value to parameter index (from 1) of stmt; returns SQLite's result code.
  int BindTo(sqlite3_stmt* stmt, int index) const;
  // The value as text: a number in its shortest exact form.
  std::string Text() const;

 private:
  enum class Kind { kInteger, kReal, kText };
  Kind kind_;
  int64_t integer_ = 0;
  double real_ = 0;
  std::string_view text_;
};

// A prepared statement on a connection it does not own, run again and again with new values:
// the way to write many rows fast. Raises Exception with SQLite's message when the text does
// not prepare or a run fails.
class SqliteStatement {
 public:
  SqliteStatement(sqlite3* db, std::string_view sql);
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;
  SqliteStatement(SqliteStatement&&) noexcept = default;
  SqliteStatement& operator=(SqliteStatement&&) noexcept = default;
  ~SqliteStatement() = default;

  // Binds values to the parameters in order, runs the statement to its end and resets it.
  // Raises Exception when the count of values is not the count of parameters.
  void Execute(std::span<const SqlValue> values);
  void Execute(std::initializer_list<SqlValue> values) { Execute({values.begin(), values.size()}); }

  // Binds values and steps once; true when a row stands ready for the column readers. Call
  // Next for further rows and Reset before binding again.
  bool Query(std::initializer_list<SqlValue> values) {
    return Query({values.begin(), values.size()});
  }
  bool Query(std::span<const SqlValue> values);
  bool Next();
  void Reset();

  int64_t Int64(int column) const { return sqlite3_column_int64(stmt_.get(), column); }
  double Double(int column) const { return sqlite3_column_double(stmt_.get(), column); }
  std::string Text(int column) const;

  sqlite3_stmt* get() const { return stmt_.get(); }

 private:
  struct Finalize {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
  };

  void Bind(std::span<const SqlValue> values);
  [[noreturn]] void Fail(std::string_view what) const;

  sqlite3* db_;
  std::unique_ptr<sqlite3_stmt, Finalize> stmt_;
};

// Runs a statement text without values (BEGIN, COMMIT, PRAGMA ...). Raises Exception.
void ExecSql(sqlite3* db, std::string_view sql);

// The single integer a query gives (COUNT(*) and the like); 0 when it gives no row.
int64_t QueryInt(sqlite3* db, std::string_view sql);

}  // namespace tessary::demo
