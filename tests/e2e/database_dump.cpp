/*
 * Renders a SQLite file as text so that two states of a database can be compared. DumpDatabase
 * walks sqlite_master's tables in name order and writes each table's name and CREATE text. It then
 * writes every row of that table, with the values joined by "|". Quoted gives each value a form
 * that carries its SQLite storage type. Upper folds a column name so it can be looked up in
 * masked, whose entries are expected in upper case.
 */
#include "database_dump.h"

#include <sqlite3.h>

#include <cctype>
#include <cstdio>

#include "demo/sqlite_statement.h"
#include "schema/sqlite_file.h"

namespace tessary::e2e {
namespace {

// A value as SQL would write it, with its type.
std::string Quoted(sqlite3_stmt* row, int column) {
  switch (sqlite3_column_type(row, column)) {
    case SQLITE_NULL:
      return "NULL";
    case SQLITE_INTEGER:
      return std::to_string(sqlite3_column_int64(row, column));
    case SQLITE_FLOAT: {
      char text[40];
      // %.17g keeps enough digits to round-trip a double. The trailing "r" keeps 1.0, printed
      // "1r", apart from the integer 1.
      std::snprintf(text, sizeof text, "%.17g", sqlite3_column_double(row, column));
      return std::string(text) + "r";
    }
    case SQLITE_BLOB: {
      const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(row, column));
      std::string hex = "X'";
      // Each byte becomes two upper-case hex digits, so the bytes 0x0A, 0xFF read X'0AFF'.
      for (int i = 0; i < sqlite3_column_bytes(row, column); ++i) {
        char two[3];
        std::snprintf(two, sizeof two, "%02X", bytes[i]);
        hex += two;
      }
      return hex + "'";
    }
    default:
      return "'" + std::string(reinterpret_cast<const char*>(sqlite3_column_text(row, column))) +
             "'";
  }
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

std::string DumpDatabase(const std::filesystem::path& file, const std::set<std::string>& masked) {
  const SqliteFile db = SqliteFile::Open(file);
  std::string dump;
  demo::SqliteStatement tables(db.get(),
                               "SELECT name, sql, sql LIKE '%WITHOUT ROWID%' FROM sqlite_master "
                               "WHERE type = 'table' ORDER BY name");
  for (bool more = tables.Query({}); more; more = tables.Next()) {
    const std::string name = tables.Text(0);
    dump += "TABLE " + name + "\n" + tables.Text(1) + "\n";
    // The table query's third column is nonzero for tables declared WITHOUT ROWID. They have no
    // rowid to order by, so their SELECT is left without ORDER BY.
    demo::SqliteStatement rows(db.get(), "SELECT * FROM \"" + name + "\"" +
                                             (tables.Int64(2) != 0 ? "" : " ORDER BY rowid"));
    sqlite3_stmt* raw = rows.get();
    for (bool row = rows.Query({}); row; row = rows.Next()) {
      for (int c = 0; c < sqlite3_column_count(raw); ++c) {
        if (c > 0) dump += "|";
        // A masked column prints a bare * whatever its type, NULL included, so a value that
        // changes from run to run cannot make two dumps differ.
        dump += masked.contains(Upper(sqlite3_column_name(raw, c))) ? "*" : Quoted(raw, c);
      }
      dump += "\n";
    }
  }
  return dump;
}

}  // namespace tessary::e2e
