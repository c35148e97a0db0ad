#pragma once

// SQLite's dialect: statements rewritten (sqlite/rewrite.h), texts kept as UTF-8 without
// trailing blanks, and each database a statement names (D1.dbo.T, D1..T) the file
// <Data Source>/D1.sqlite, attached under its name the first time a statement names it (the
// connected database is "main").

#include "dbaccess/dialect.h"

namespace tessary::db {

const SqlDialect& SqliteDialect();

}  // namespace tessary::db
