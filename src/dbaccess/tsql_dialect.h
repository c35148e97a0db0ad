#pragma once

// The system writes its statements in T-SQL. SQLite lacks a few of the constructs they use; this
// rewriter turns a statement into SQLite's dialect, working on tokens (sql_lexer.h) so that string
// literals, quoted names and comments are never changed:
//   DB.dbo.T, DB..T          -> <schema of DB>.T   (DB.dbo.T.C -> <schema>.T.C)
//   .dbo.T, ..T, dbo.T       -> T                  (the connected database)
//   SELECT TOP n ...         -> SELECT ... LIMIT n (an arm of a UNION is wrapped in a sub-select)
//   getdate()                -> the local time as 'YYYY-MM-DD HH:MM:SS.SSS'
//   SELECT alias=expr        -> SELECT expr AS alias (at the start of a select item only)
//   @@version                -> a text naming SQLite and its version
//   convert(type, x)         -> CAST(x AS type)   (date types cast to TEXT, as SQLite keeps them)
//   isnull, len, substring   -> ifnull, length(rtrim(...)), substr
//   text + text              -> text || text       (an operand is a literal or a text function)
//   [name]                   -> "name";  N'...' -> '...';  :name -> ?

#include <functional>
#include <string>
#include <string_view>

namespace tessary::db {

// Gives the text to write for a database named in a qualified table name (for example "main" for
// the connected database or "\"D1\"" for an attached one). It may raise; the error passes out.
using SchemaResolver = std::function<std::string(const std::string& database)>;

// The statement in SQLite's dialect, in the same code page as the input.
std::string TsqlToSqlite(std::string_view tsql, int code_page, const SchemaResolver& schema);

// A name quoted for SQLite: "a" with inner double quotes doubled.
std::string QuoteSqliteName(std::string_view name);

}  // namespace tessary::db
