#pragma once

// The one quoting rule of identifiers for the SQL this system writes itself (schemas, tables,
// columns, databases on a PostgreSQL server): the dialects, the engines and the schema code
// all quote through it.

#include <string>
#include <string_view>

namespace tessary::db {

// name as a quoted identifier, written as it stands: "a", inner double quotes doubled. SQLite
// and PostgreSQL read it so (PostgreSQL keeps its letter case; see QuotePostgresName for a name
// as an unquoted one folds).
std::string QuoteIdentifier(std::string_view name);

}  // namespace tessary::db
