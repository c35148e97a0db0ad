/*
 * Turns a name into a double-quoted SQL identifier through Enclose.
 */
#include "dbaccess/identifier.h"

#include "dbaccess/sql_lexer.h"

namespace tessary::db {

std::string QuoteIdentifier(std::string_view name) { return Enclose(name, '"', '"'); }

}  // namespace tessary::db
