#pragma once

// The system's T-SQL in SQLite's dialect (rewrite/rules.h says what the rewriter does):
//   getdate()                -> 'YYYY-MM-DD HH:MM:SS.SSS', the local time, as a text
//   getdate() - n            -> that text n days (or fractions of days) earlier; + n later
//   @@version                -> 'SQLite <version>'
//   convert(type, x)         -> CAST(x AS type); to char/varchar(n) the first n characters, to
//   CAST(x AS type)             decimal(p,s) rounded to s places, to a date type a text
//   isnull, substring        -> ifnull, substr
//   x LIKE '[A-C]%'          -> x GLOB '[A-Ca-c]*' (a pattern with a [class], letters any case)
//   T WITH (UPDLOCK)         -> T (a transaction holds the write lock from its start)
//   [name]                   -> "name"
// A text the statement computes compares without letter case (COLLATE NOCASE), as columns do.

#include <string>
#include <string_view>

#include "dbaccess/rewrite/rules.h"

namespace tessary::db {

const RewriteRules& SqliteRewriteRules();

// The statement in SQLite's dialect, in the same code page as the input. Raises DatabaseError
// for a construct it cannot rewrite.
std::string TsqlToSqlite(std::string_view tsql, int code_page, const Catalog& catalog);

}  // namespace tessary::db
