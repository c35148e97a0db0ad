#pragma once

// The system's T-SQL in PostgreSQL's dialect (rewrite/rules.h says what the rewriter does):
//   getdate()                -> the statement's time as a timestamp(3) of the server's zone
//   getdate() - n            -> that time n days (or fractions of days) earlier; + n later
//   @@version                -> version()
//   convert(type, x)         -> CAST(x AS type) with the type's PostgreSQL name; to
//   CAST(x AS type)             char/varchar(n) varchar(n), to a date type a timestamp
//   isnull                   -> coalesce
//   x LIKE p                 -> every LIKE matches without letter case (ILIKE, or ~* with a
//                               [class]) under a deterministic collation
//   T WITH (UPDLOCK)         -> T ... FOR UPDATE OF T
//   [name]                   -> "name" in lower case, as unquoted names fold
//   a ^ b                    -> a # b (exclusive or)
// A one-row INSERT ... VALUES gets ON CONFLICT DO NOTHING, so that a taken key leaves the
// transaction usable (see RewrittenStatement).

#include <string>
#include <string_view>

#include "dbaccess/rewrite/rules.h"

namespace tessary::db {

const RewriteRules& PostgresRewriteRules();

// The statement in PostgreSQL's dialect, in the same code page as the input. Raises
// DatabaseError for a construct it cannot rewrite.
RewrittenStatement TsqlToPostgres(std::string_view tsql, int code_page, const Catalog& catalog);

// A name quoted for PostgreSQL as an unquoted name would fold: "a" in lower case (ASCII letters),
// inner double quotes doubled. The shipped schema's tables and columns are unquoted, hence in
// lower case; T-SQL compares names without case.
std::string QuotePostgresName(std::string_view name);

}  // namespace tessary::db
