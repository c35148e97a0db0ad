#pragma once

// The system writes its statements in T-SQL. SQLite and PostgreSQL lack a few of the constructs
// they use; this rewriter turns a statement into their dialects, working on tokens
// (sql_lexer.h) so that string literals, quoted names and comments are never changed:
//   DB.dbo.T, DB..T          -> <schema of DB>.T   (DB.dbo.T.C -> <schema>.T.C)
//   .dbo.T, ..T, dbo.T       -> T                  (the connected database)
//   SELECT TOP n ...         -> SELECT ... LIMIT n (an arm of a UNION is wrapped in a sub-select)
//   getdate()                -> the local time ('YYYY-MM-DD HH:MM:SS.SSS' in SQLite)
//   getdate() - n            -> that time n days (or fractions of days) earlier; + n later
//   SELECT alias=expr        -> SELECT expr AS alias (at the start of a select item only)
//   @@version                -> a text naming the engine and its version
//   convert(type, x)         -> CAST(x AS type); to char/varchar(n) the first n characters, to
//   CAST(x AS type)             decimal(p,s) rounded to s places, to a date type a text
//                               (SQLite) or a timestamp (PostgreSQL)
//   isnull, len, substring   -> ifnull/coalesce, length(rtrim(...)), substr/substring
//   text + text              -> text || text (by the types of the operands, see below)
//   x LIKE '[A-C]%'          -> SQLite: x GLOB '[A-Ca-c]*' (a pattern with a [class], letters
//                               any case); PostgreSQL: every LIKE matches without letter case
//                               (ILIKE, or ~* with a [class]) under a deterministic collation
//   T WITH (UPDLOCK)         -> SQLite: T (a transaction holds the write lock from its start);
//                               PostgreSQL: T ... FOR UPDATE OF T
//   [name]                   -> "name" (PostgreSQL: "name" in lower case, as unquoted names
//                               fold);  N'...' -> '...';  :name -> ?
// Literals that are compared or stored lose their trailing blanks, as the engines keep texts.
// PostgreSQL only: a one-row INSERT ... VALUES gets ON CONFLICT DO NOTHING, so that a taken key
// leaves the transaction usable (see PostgresStatement); ^ (exclusive or) becomes #.
//
// "+" joins texts when both operands are texts, adds days to getdate(), and adds numbers
// otherwise, as T-SQL decides by the operands' types. Types come from literals, functions, casts
// and the declared types of the columns of the tables the statement names (Catalog). Where the
// rewriter cannot tell, or T-SQL has a construct the engine cannot run (TOP n PERCENT, WITH TIES,
// convert with a style, a LIKE class it cannot match without case, a table hint other than a
// row lock), it raises DatabaseError naming the construct instead of writing a statement that
// would give other results.

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace tessary::db {

// What the rewriter knows about the type of a value.
enum class ValueType { kUnknown, kText, kNumber, kDate };

// The databases a statement names, as far as the rewriter needs to know them. Both functions
// may raise; the error passes out.
struct Catalog {
  // The text to write for a database named in a qualified table name (SQLite: "main" for the
  // connected database, "\"D1\"" for an attached one; PostgreSQL: its schema, quoted).
  std::function<std::string(const std::string& database)> schema;
  // The types of the columns of a table, by column name in upper case; empty for a table that
  // does not exist. database is the name as written, empty for the connected database.
  std::function<std::map<std::string, ValueType>(const std::string& database,
                                                 const std::string& table)>
      columns;
};

// The statement in SQLite's dialect, in the same code page as the input. Raises DatabaseError
// for a construct it cannot rewrite (see above).
std::string TsqlToSqlite(std::string_view tsql, int code_page, const Catalog& catalog);

// The statement in PostgreSQL's dialect, in the same code page as the input.
struct PostgresStatement {
  std::string sql;
  // A one-row INSERT written to skip a row whose key is taken (ON CONFLICT DO NOTHING): when it
  // inserts no row, the key was taken, which SQL Server reports as a duplicate key.
  bool duplicate_when_no_row = false;
};
// Raises DatabaseError for a construct it cannot rewrite (see above).
PostgresStatement TsqlToPostgres(std::string_view tsql, int code_page, const Catalog& catalog);

// A name quoted for SQLite: "a" with inner double quotes doubled.
std::string QuoteSqliteName(std::string_view name);
// A name quoted for PostgreSQL as an unquoted name would fold: "a" in lower case (ASCII letters),
// inner double quotes doubled.
std::string QuotePostgresName(std::string_view name);

}  // namespace tessary::db
