#pragma once

// PostgreSQL's dialect: statements rewritten (postgres/rewrite.h), texts kept as UTF-8 without
// trailing blanks, and the system's databases schemas of one PostgreSQL database (D1.dbo.T ->
// "D1".T; the name found without case, an exact match first), the connected one first in the
// search path. Result column names come folded to lower case and are read in upper case.

#include "dbaccess/dialect.h"

namespace tessary::db {

const SqlDialect& PostgresDialect();

}  // namespace tessary::db
