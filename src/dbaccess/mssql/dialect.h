#pragma once

// T-SQL as written, for SQL Server (through FreeTDS): statements pass unchanged but for their
// placeholders, texts travel in the connection's code page and keep their trailing blanks
// (SQL Server ignores them when it compares), and databases are named as the server names them.

#include "dbaccess/dialect.h"

namespace tessary::db {

const SqlDialect& MssqlDialect();

}  // namespace tessary::db
