#pragma once

// The system writes its statements in T-SQL. SQLite lacks a few of the constructs they use; this
// rewriter turns a statement into SQLite's dialect, working on tokens (sql_lexer.h) so that string
// literals, quoted names and comments are never changed:
//   DB.dbo.T, DB..T          -> <schema of DB>.T   (DB.dbo.T.C -> <schema>.T.C)
//   .dbo.T, ..T, dbo.T       -> T                  (the connected database)
//   SELECT TOP n ...         -> SELECT ... LIMIT n (an arm of a UNION is wrapped in a sub-select)
//   getdate()                -> the local time as 'YYYY-MM-DD HH:MM:SS.SSS'
//   getdate() - n            -> that time n days (or fractions of days) earlier; + n later
//   SELECT alias=expr        -> SELECT expr AS alias (at the start of a select item only)
//   @@version                -> a text naming SQLite and its version
//   convert(type, x)         -> CAST(x AS type); to char/varchar(n) the first n characters, to
//   CAST(x AS type)             decimal(p,s) rounded to s places, to a date type a text
//   isnull, len, substring   -> ifnull, length(rtrim(...)), substr
//   text + text              -> text || text (by the types of the operands, see below)
//   x LIKE '[A-C]%'          -> x GLOB '[A-Ca-c]*' (a pattern with a [class], letters any case)
//   [name]                   -> "name";  N'...' -> '...';  :name -> ?
// Literals that are compared or stored lose their trailing blanks, as the engine keeps texts.
//
// "+" joins texts when both operands are texts, adds days to getdate(), and adds numbers
// otherwise, as T-SQL decides by the operands' types. Types come from literals, functions, casts
// and the declared types of the columns of the tables the statement names (Catalog). Where the
// rewriter cannot tell, or T-SQL has a construct SQLite cannot run (TOP n PERCENT, WITH TIES,
// convert with a style, a LIKE class it cannot match without case), it raises DatabaseError
// naming the construct instead of writing a statement that would give other results.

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
  // The text to write for a database named in a qualified table name ("main" for the connected
  // database, "\"D1\"" for an attached one).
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

// A name quoted for SQLite: "a" with inner double quotes doubled.
std::string QuoteSqliteName(std::string_view name);

}  // namespace tessary::db
