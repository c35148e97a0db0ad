/*
 * Opens SQLite database files and runs SQL text against them one statement at a time. Create first
 * deletes the file and its companion files, while Open requires an existing file. Both factories
 * give the raw handle to a unique_ptr with the Close deleter before they check the result code, so
 * a handle returned on failure is still closed when Fail throws. Run prepares each statement from
 * the text that remains, binds texts to it, steps through all its rows and finalizes it through
 * Statement before it prepares the next one.
 */
#include "schema/sqlite_file.h"

#include <sqlite3.h>

#include <system_error>

#include "platform/exception.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;

// Deleter that lets unique_ptr finalize a prepared statement, so the statement is finalized even
// when Fail throws while stepping.
struct Finalize {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

// Throws messages of the form "cannot remove db.sqlite-wal: <reason>".
[[noreturn]] void Fail(const fs::path& file, std::string_view what, std::string_view why) {
  throw Exception("cannot " + std::string(what) + " " + file.string() + ": " + std::string(why));
}

}  // namespace

void SqliteFile::Close::operator()(sqlite3* db) const { sqlite3_close_v2(db); }

SqliteFile SqliteFile::Create(const fs::path& file) {
  // ":memory:" names no file, so nothing is removed for it.
  if (file != ":memory:") {
    // The empty suffix removes the database itself. With an error_code, fs::remove treats a
    // missing file as no error, so only an existing file that cannot be removed fails.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
      fs::path p = file;
      p += suffix;
      std::error_code ec;
      fs::remove(p, ec);
      if (ec) Fail(p, "remove", ec.message());
    }
  }
  sqlite3* raw = nullptr;
  const int rc =
      sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // Owned before rc is checked, because sqlite3_open_v2 may return a handle even when it fails,
  // and that handle must still be closed.
  std::unique_ptr<sqlite3, Close> db(raw);
  // A handle gives the detailed message; without one only the code's generic text is available.
  if (rc != SQLITE_OK) Fail(file, "create database", db ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
  return SqliteFile(std::move(db), file);
}

SqliteFile SqliteFile::Open(const fs::path& file) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
  std::unique_ptr<sqlite3, Close> db(raw);
  if (rc != SQLITE_OK) Fail(file, "open database", db ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
  sqlite3_busy_timeout(raw, 10000);  // another connection of the installation may be writing
  return SqliteFile(std::move(db), file);
}

std::vector<std::string> SqliteFile::Run(std::string_view sql,
                                         const std::vector<std::string>& params) {
  std::vector<std::string> rows;
  const std::string text(sql);
  const char* tail = text.c_str();
  // Each pass prepares the first statement at tail and moves tail past it, so "CREATE ...; INSERT
  // ..." runs as two statements.
  while (*tail != '\0') {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db_.get(), tail, -1, &raw, &tail) != SQLITE_OK) {
      Fail(file_, "run a statement on", sqlite3_errmsg(db_.get()));
    }
    if (raw == nullptr) break;  // only blanks or comments were left
    Statement stmt(raw);
    // Binding stops at the shorter of params and the statement's parameter count. Every statement
    // of sql therefore gets the same leading params, and any extra ones are ignored.
    for (size_t i = 0;
         i < params.size() && i < static_cast<size_t>(sqlite3_bind_parameter_count(raw)); ++i) {
      sqlite3_bind_text(raw, static_cast<int>(i + 1), params[i].c_str(),
                        static_cast<int>(params[i].size()), SQLITE_TRANSIENT);
    }
    int rc;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(raw); ++i) {
        const auto* value = sqlite3_column_text(raw, i);
        if (i > 0) row += '|';
        row += value != nullptr ? reinterpret_cast<const char*>(value) : "<null>";
      }
      rows.push_back(std::move(row));
    }
    // Any code other than SQLITE_DONE after the rows, such as a constraint failure, stops the
    // whole text.
    if (rc != SQLITE_DONE) Fail(file_, "run a statement on", sqlite3_errmsg(db_.get()));
  }
  return rows;
}

}  // namespace tessary
