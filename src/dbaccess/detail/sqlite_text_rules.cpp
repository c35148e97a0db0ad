/*
 * Brings a SQLite database to case-blind comparison of texts without trailing blanks, and keeps it
 * there. WithCaseInsensitiveTexts reads one CREATE TABLE statement as tokens, finds the columns
 * whose declared type has text affinity, and adds " COLLATE NOCASE" after each type that names no
 * collation. ApplyTextRules does the upgrade in one BEGIN IMMEDIATE transaction, in this order: it
 * trims stored texts while the indexes still compare bytes, rewrites the table SQL in
 * sqlite_schema, bumps schema_version, reindexes, adds the trimming triggers, and sets
 * user_version last. Every statement goes through Session, which turns any SQLite failure into
 * DatabaseError carrying the extended error code.
 */
#include "dbaccess/detail/sqlite_text_rules.h"

#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <span>
#include <utility>

#include "dbaccess/engine.h"
#include "dbaccess/identifier.h"
#include "dbaccess/sql_lexer.h"
#include "platform/ascii.h"
#include "platform/paths.h"

namespace tessary::db {
namespace {

// Words that end the type of a column definition and begin its constraints.
constexpr std::string_view kConstraintWords[] = {"CONSTRAINT", "PRIMARY",   "NOT",     "NULL",
                                                 "UNIQUE",     "CHECK",     "DEFAULT", "COLLATE",
                                                 "REFERENCES", "GENERATED", "AS"};
// Words that begin a table constraint instead of a column definition.
constexpr std::string_view kTableConstraintWords[] = {"CONSTRAINT", "PRIMARY", "UNIQUE", "CHECK",
                                                      "FOREIGN"};
// A one-word list, so that IsWordIn can test for COLLATE alone.
constexpr std::string_view kCollate[] = {"COLLATE"};

// Compares without letter case, and only for tokens of kind kWord, so a symbol never matches even
// when its text does.
bool IsWordIn(const Token& t, std::span<const std::string_view> words) {
  if (t.kind != TokenKind::kWord) return false;
  const std::string upper = UpperAscii(t.text);
  return std::find(words.begin(), words.end(), upper) != words.end();
}

bool IsSymbolToken(const Token& t, std::string_view s) {
  return t.kind == TokenKind::kSymbol && t.text == s;
}

// SQLite's affinity rule: a declared type naming INT is an integer; one naming CHAR, CLOB or
// TEXT is a text.
bool IsTextType(std::string_view type) {
  // INT is checked first, so "CHARINT" counts as an integer. "varchar(10)" arrives here as
  // "varchar " and counts as text. An empty type, as for an untyped column, counts as neither.
  const std::string upper = UpperAscii(type);
  if (upper.find("INT") != std::string::npos) return false;
  return upper.find("CHAR") != std::string::npos || upper.find("CLOB") != std::string::npos ||
         upper.find("TEXT") != std::string::npos;
}

// Deleter for StatementPtr: once the statement is wrapped, it is finalized on every way out of
// Query, including the throw from Fail.
struct StatementFinalize {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementFinalize>;

// Runs the upgrade's statements; every failure raises with SQLite's message.
class Session {
 public:
  // Borrows both the connection and the codec; the caller must keep them alive while the Session
  // is in use.
  Session(sqlite3* db, const TextCodec& codec) : db_(db), codec_(codec) {}

  // Rows of a statement, each column as UTF-8 text.
  std::vector<std::vector<std::string>> Query(const std::string& sql,
                                              const std::vector<std::string>& params = {}) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr) !=
        SQLITE_OK) {
      Fail();
    }
    const StatementPtr statement(raw);
    for (size_t i = 0; i < params.size(); ++i) {
      // Values bind to ?1, ?2 and so on in order. SQLITE_STATIC holds because params outlives the
      // statement inside this call.
      sqlite3_bind_text(raw, static_cast<int>(i + 1), params[i].c_str(), -1, SQLITE_STATIC);
    }
    std::vector<std::vector<std::string>> rows;
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
      auto& row = rows.emplace_back();
      for (int c = 0; c < sqlite3_column_count(raw); ++c) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, c));
        // A NULL column becomes "", so a NULL cannot be told from an empty text.
        row.emplace_back(text == nullptr ? "" : text);
      }
    }
    if (rc != SQLITE_DONE) Fail();
    return rows;
  }

  void Exec(const std::string& sql) { Query(sql); }

  int Version(const std::string& schema) {
    const auto rows = Query("PRAGMA " + schema + ".user_version");
    return rows.empty() ? 0 : std::stoi(rows[0][0]);
  }

 private:
  // The extended code is kept in the error list so that ApplyTextRules can tell a unique-key or
  // primary-key collision from other failures.
  [[noreturn]] void Fail() {
    const int code = sqlite3_extended_errcode(db_);
    const std::string message = codec_.FromDatabase(sqlite3_errmsg(db_));
    ThrowDatabaseError(message, {{code, message}}, false);
  }

  sqlite3* db_;
  const TextCodec& codec_;
};

// "c1 = rtrim(c1, ' '), c2 = ..." over the columns.
std::string TrimmedColumns(const std::vector<std::string>& columns) {
  // For columns c1 and c2 this yields "c1 = rtrim(c1, ' '), c2 = rtrim(c2, ' ')", with each name
  // as QuoteIdentifier writes it. rtrim with ' ' removes spaces only.
  std::string out;
  for (const std::string& column : columns) {
    const std::string c = QuoteIdentifier(column);
    out += (out.empty() ? "" : ", ") + c + " = rtrim(" + c + ", ' ')";
  }
  return out;
}

// "prefix.c1 GLOB '* ' OR prefix.c2 GLOB '* ' ..." over the columns.
std::string AnyTrailingBlank(const std::string& prefix, const std::vector<std::string>& columns) {
  // prefix is "NEW." inside a trigger and "" for the upgrade's UPDATE. GLOB '* ' matches only a
  // text whose last character is a space. The callers pass this only a non-empty column list.
  std::string out;
  for (const std::string& column : columns) {
    out += (out.empty() ? "" : " OR ") + prefix + QuoteIdentifier(column) + " GLOB '* '";
  }
  return out;
}

// Triggers that take trailing blanks off the texts another client writes into table: the
// database components never store them, and a text with them would no longer compare equal to
// the same text without them, so joins would silently miss the row.
std::vector<std::string> TrimTriggers(Session& session, const std::string& schema,
                                      const std::string& table,
                                      const std::vector<std::string>& text_columns) {
  // The row just written: by its rowid, or by its key in a table without one.
  std::string row = "rowid = NEW.rowid";
  const auto listed = session.Query(
      "SELECT wr FROM " + schema + ".pragma_table_list WHERE type = 'table' AND name = ?1",
      {table});
  if (!listed.empty() && listed[0][0] == "1") {
    row.clear();
    for (const auto& column : session.Query(
             "SELECT name FROM " + schema + ".pragma_table_info(?1) WHERE pk > 0 ORDER BY pk",
             {table})) {
      const std::string c = QuoteIdentifier(column[0]);
      row += (row.empty() ? "" : " AND ") + c + " = NEW." + c;
    }
  }
  const std::string t = QuoteIdentifier(table);
  // The WHEN guard limits the UPDATE to rows where some text column ends in a blank. When the trim
  // itself fires the update trigger again, the guard is false, so that firing does nothing.
  const std::string body = " WHEN " + AnyTrailingBlank("NEW.", text_columns) + " BEGIN UPDATE " +
                           t + " SET " + TrimmedColumns(text_columns) + " WHERE " + row + "; END";
  std::string columns;
  for (const std::string& column : text_columns) {
    columns += (columns.empty() ? "" : ", ") + QuoteIdentifier(column);
  }
  // Each name is built from the table and the event, quoted as one identifier and qualified by
  // schema, so the trigger lives in the same database as its table.
  const auto name = [&](const char* event) {
    return schema + "." + QuoteIdentifier("tessary_trim_" + table + "_" + event);
  };
  // Each DROP comes before its CREATE, so a rerun replaces existing triggers instead of failing.
  // The update trigger fires only when an UPDATE sets one of the text columns.
  return {"DROP TRIGGER IF EXISTS " + name("insert"),
          "CREATE TRIGGER " + name("insert") + " AFTER INSERT ON " + t + body,
          "DROP TRIGGER IF EXISTS " + name("update"),
          "CREATE TRIGGER " + name("update") + " AFTER UPDATE OF " + columns + " ON " + t + body};
}

}  // namespace

CaseInsensitiveTable WithCaseInsensitiveTexts(std::string_view create_table) {
  // Starts as the input unchanged, so every early return hands the statement back as it was.
  CaseInsensitiveTable out{std::string(create_table), {}};
  std::vector<Token> tokens;
  for (const Token& t : Tokenize(create_table, 65001)) {
    if (t.kind != TokenKind::kSpace && t.kind != TokenKind::kComment) tokens.push_back(t);
  }
  if (tokens.size() < 3 || UpperAscii(tokens[0].text) != "CREATE") return out;
  // CREATE [TEMP] TABLE ... ( definitions ): a virtual table or CREATE TABLE ... AS SELECT
  // has no column definitions of its own.
  size_t i = 1;
  // Scans to the first "(". Meeting VIRTUAL or AS before it means the statement has no column
  // definitions of its own.
  while (i < tokens.size() && !IsSymbolToken(tokens[i], "(")) {
    const std::string upper = UpperAscii(tokens[i].text);
    if (upper == "VIRTUAL" || upper == "AS") return out;
    ++i;
  }
  std::vector<size_t> insert_at;  // offsets in create_table
  while (i < tokens.size() && !IsSymbolToken(tokens[i], ")")) {
    // One definition: tokens (i, end) at depth 1.
    size_t end = i + 1;
    // depth counts parentheses inside one definition. A "," or ")" at depth 0 ends the definition.
    // In "C varchar(10), D", "(" raises depth to 1, ")" brings it back to 0, and the "," then
    // breaks.
    for (int depth = 0; end < tokens.size(); ++end) {
      if (IsSymbolToken(tokens[end], "(")) ++depth;
      if (IsSymbolToken(tokens[end], ")") && depth-- == 0) break;
      if (IsSymbolToken(tokens[end], ",") && depth == 0) break;
    }
    const size_t first = i + 1;
    i = end;
    // The first token of a column definition is its name. An empty definition, or one that starts
    // a table constraint, is skipped.
    if (first >= end || IsWordIn(tokens[first], kTableConstraintWords)) continue;
    size_t type_end = first + 1;
    std::string type;
    // Collects type words until a non-word token or a constraint word. "A TEXT NOT NULL" gives
    // "TEXT ", and "C varchar(10)" stops at "(" with "varchar ".
    while (type_end < end && tokens[type_end].kind == TokenKind::kWord &&
           !IsWordIn(tokens[type_end], kConstraintWords)) {
      type += std::string(tokens[type_end++].text) + " ";
    }
    if (!IsTextType(type)) continue;
    // The name is recorded even when the column names its own collation, so its texts are still
    // trimmed; test case 3 shows B COLLATE BINARY in the list.
    out.text_columns.push_back(NameValue(tokens[first]));
    const Token* last = &tokens[type_end - 1];
    // A size in parentheses belongs to the type, so the insertion goes after its ")": "nvarchar
    // (5)" becomes "nvarchar (5) COLLATE NOCASE".
    if (type_end < end && IsSymbolToken(tokens[type_end], "(")) {
      while (type_end < end && !IsSymbolToken(tokens[type_end], ")")) ++type_end;
      if (type_end < end) last = &tokens[type_end];
    }
    bool collated = false;
    // A COLLATE anywhere in the definition, even inside a CHECK, leaves that column's text as
    // written.
    for (size_t k = first; k < end; ++k) collated = collated || IsWordIn(tokens[k], kCollate);
    if (!collated) {
      insert_at.push_back(static_cast<size_t>(last->text.data() - create_table.data()) +
                          last->text.size());
    }
  }
  for (auto at = insert_at.rbegin(); at != insert_at.rend(); ++at) {
    out.sql.insert(*at, " COLLATE NOCASE");
  }
  return out;
}

void ApplyTextRules(sqlite3* db, const TextCodec& codec, const std::string& schema,
                    const std::filesystem::path& file) {
  Session session(db, codec);
  if (session.Version(schema) >= kTextRulesVersion) return;
  // IMMEDIATE takes the write lock at the start, so two connections cannot both run the upgrade.
  session.Exec("BEGIN IMMEDIATE");
  try {
    // Another connection may have done it while this one waited for the lock.
    if (session.Version(schema) < kTextRulesVersion) {
      // Only user tables are read: the escaped "\_" makes the underscore literal, so only names
      // starting with "sqlite_" are left out.
      const auto tables = session.Query(
          "SELECT name, sql FROM " + schema +
          ".sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'");
      std::vector<std::pair<std::string, std::string>> changed;
      std::vector<std::pair<std::string, std::vector<std::string>>> triggers;
      for (const auto& table : tables) {
        const CaseInsensitiveTable texts = WithCaseInsensitiveTexts(table[1]);
        const std::string name = schema + "." + QuoteIdentifier(table[0]);
        // While the indexes still compare bytes, so that the update finds its index entries.
        if (!texts.text_columns.empty()) {
          // Trimming can make two keys equal, as 'x ' and 'x' in a unique index; the statement
          // then fails with a constraint code.
          session.Exec("UPDATE " + name + " SET " + TrimmedColumns(texts.text_columns) + " WHERE " +
                       AnyTrailingBlank("", texts.text_columns));
        }
        if (texts.sql != table[1]) changed.emplace_back(table[0], texts.sql);
        if (!texts.text_columns.empty()) triggers.push_back({table[0], texts.text_columns});
      }
      if (!changed.empty()) {
        // schema_version is read before sqlite_schema is edited and set one higher afterwards, so
        // connections that cached the schema read it again.
        const int cookie = std::stoi(session.Query("PRAGMA " + schema + ".schema_version")[0][0]);
        session.Exec("PRAGMA writable_schema = ON");
        for (const auto& [table, sql] : changed) {
          session.Query(
              "UPDATE " + schema + ".sqlite_schema SET sql = ?1 WHERE type = 'table' AND name = ?2",
              {sql, table});
        }
        session.Exec("PRAGMA " + schema + ".schema_version = " + std::to_string(cookie + 1));
        session.Exec("PRAGMA writable_schema = RESET");
        for (const auto& change : changed) {
          // Rebuilds the table's indexes under NOCASE. A unique index that holds both 'abc' and
          // 'ABC' fails here, which is the case the test expects.
          session.Exec("REINDEX " + schema + "." + QuoteIdentifier(change.first));
        }
      }
      for (const auto& [table, columns] : triggers) {
        for (const std::string& sql : TrimTriggers(session, schema, table, columns)) {
          session.Exec(sql);
        }
      }
      // user_version is written last, so any failure before this point leaves the old version and
      // the next open tries again.
      session.Exec("PRAGMA " + schema + ".user_version = " + std::to_string(kTextRulesVersion));
    }
    session.Exec("COMMIT");
  } catch (const DatabaseError& e) {
    // writable_schema is reset first, because the failure may have come between ON and RESET.
    sqlite3_exec(db, "PRAGMA writable_schema = RESET", nullptr, nullptr, nullptr);
    // Rolls back only if a transaction is still open; if BEGIN itself failed, there is none to
    // roll back.
    if (sqlite3_get_autocommit(db) == 0) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    // Only the first error's code decides whether the duplicate-key hint is added; the error list
    // passes on unchanged.
    const bool duplicate =
        !e.Errors().empty() && (e.Errors()[0].code == SQLITE_CONSTRAINT_UNIQUE ||
                                e.Errors()[0].code == SQLITE_CONSTRAINT_PRIMARYKEY);
    throw DatabaseError(
        "cannot bring database file " + FromOsPath(file) +
            " to the text rules of SQL Server (letter case and trailing blanks ignored): " +
            e.what() +
            (duplicate ? ": two rows of that key differ only in letter case or trailing blanks; "
                         "change one of them (for example with the sqlite3 tool) and run again"
                       : ""),
        e.Errors());
  }
}

void ApplySqliteTextRules(sqlite3* db, const std::filesystem::path& file) {
  // Upgrades the connected database "main"; the file is used only to name it in messages.
  ApplyTextRules(db, TextCodec(65001, false), "main", file);
}

}  // namespace tessary::db
