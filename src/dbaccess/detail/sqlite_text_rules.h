#pragma once

// The text rules of the embedded engine in a SQLite database file (see kTextRulesVersion in
// engine.h): text columns compare with SQLite's built-in NOCASE collation, so any SQLite client
// can still read and query the file, and stored texts carry no trailing blanks.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace tessary::db {

struct TextCodec;

// A CREATE TABLE statement with " COLLATE NOCASE" added after the type of every text column
// (a type naming CHAR, CLOB or TEXT) that names no collation, and the names of all its text
// columns. Any other statement comes back unchanged, with no columns.
struct CaseInsensitiveTable {
  std::string sql;
  std::vector<std::string> text_columns;
};
CaseInsensitiveTable WithCaseInsensitiveTexts(std::string_view create_table);

// Brings the database schema (SQL text: "main" or the quoted name of an attached database;
// file: its file, for messages) to the text rules when its user_version is below
// kTextRulesVersion: trailing blanks leave every stored text, the text columns of every table
// get NOCASE, the indexes are rebuilt, every table with text columns gets the triggers that trim
// what other clients write, and the version is set. It runs in one transaction that
// waits for other writers, so a file made before these rules is upgraded once, by whichever
// connection comes first. Raises DatabaseError naming the file when it cannot be done (two rows
// of a unique index that differ only in letter case or trailing blanks); the file then stays
// as it was.
void ApplyTextRules(sqlite3* db, const TextCodec& codec, const std::string& schema,
                    const std::filesystem::path& file);

}  // namespace tessary::db
