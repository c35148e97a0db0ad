#pragma once

#include <string_view>

namespace tessary {

// The SQLite DDL of a company database (every company table with its audit columns, unique
// document keys and lookup indexes) and of the platform database. The texts of
// schema/company.sql and schema/platform.sql, compiled in; they live as long as the program.
std::string_view CompanySchemaSql();
std::string_view PlatformSchemaSql();
// The same for PostgreSQL (schema/postgres/*.sql), run in the schema of the database.
std::string_view PostgresCompanySchemaSql();
std::string_view PostgresPlatformSchemaSql();

// True for a database, table or column name that may stand unquoted in a qualified name such
// as D1.dbo.ACRTA: an ASCII letter or "_", then ASCII letters, digits or "_", at most 128
// characters. Anything else (blanks, dots, quotes, brackets, semicolons) is refused, so a name
// from a caller can never change the statement it is put into.
bool IsPlainIdentifier(std::string_view name);

}  // namespace tessary
