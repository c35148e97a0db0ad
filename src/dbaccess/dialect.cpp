/*
 * Maps dialect ids, registry keys and ODBC driver names onto one fixed list of the three dialect
 * rule sets, and formats dates as ISO text. Every lookup walks that list in its own order.
 */
#include "dbaccess/dialect.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <vector>

#include "dbaccess/errors.h"
#include "dbaccess/mssql/dialect.h"
#include "dbaccess/postgres/dialect.h"
#include "dbaccess/sqlite/dialect.h"
#include "platform/ascii.h"

namespace tessary::db {
namespace {

// Every dialect, in the order a driver's name is matched against their keys; T-SQL as written
// last, as it is what a driver of no known dialect speaks.
const SqlDialect* const* Dialects(size_t* count) {
  // A function-local static, built on its first call. SQLite comes before PostgreSQL so that
  // driver names are matched in that order.
  static const SqlDialect* const kAll[] = {&SqliteDialect(), &PostgresDialect(), &MssqlDialect()};
  *count = std::size(kAll);
  return kAll;
}

}  // namespace

const SqlDialect& DialectRules(Dialect dialect) {
  size_t count = 0;
  const SqlDialect* const* all = Dialects(&count);
  for (size_t i = 0; i < count; ++i) {
    if (all[i]->id() == dialect) return *all[i];
  }
  throw DatabaseError("no rules for dialect " + std::to_string(static_cast<int>(dialect)));
}

const SqlDialect* DialectNamed(std::string_view name) {
  size_t count = 0;
  const SqlDialect* const* all = Dialects(&count);
  for (size_t i = 0; i < count; ++i) {
    // Matches the whole key, without letter case.
    if (SameAscii(all[i]->Key(), name)) return all[i];
  }
  return nullptr;
}

Dialect DialectOfDriver(std::string_view driver) {
  const std::string upper = UpperAscii(driver);
  size_t count = 0;
  const SqlDialect* const* all = Dialects(&count);
  for (size_t i = 0; i < count; ++i) {
    // Matches a key anywhere in the name, taking the first hit in list order; a name holding no
    // key falls through to kMssql.
    if (upper.find(UpperAscii(all[i]->Key())) != std::string::npos) return all[i]->id();
  }
  return Dialect::kMssql;
}

std::string DialectKeys() {
  size_t count = 0;
  const SqlDialect* const* all = Dialects(&count);
  std::vector<const SqlDialect*> sorted(all, all + count);
  // Sorted by enum value, kMssql then kSqlite then kPostgres, which gives "mssql, sqlite and
  // postgres".
  std::sort(sorted.begin(), sorted.end(),
            [](const SqlDialect* a, const SqlDialect* b) { return a->id() < b->id(); });
  std::string out;
  for (size_t i = 0; i < sorted.size(); ++i) {
    if (i > 0) out += i + 1 == sorted.size() ? " and " : ", ";
    out += sorted[i]->Key();
  }
  return out;
}

std::string IsoDateText(DateTime value, char separator) {
  const DateParts p = DecodeDateTime(value);
  char buf[40];
  // Four-digit year, then two-digit fields, with separator between date and time and milliseconds
  // as three digits.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d%c%02d:%02d:%02d.%03d", p.year, p.month, p.day,
                separator, p.hour, p.minute, p.second, p.millisecond);
  return buf;
}

}  // namespace tessary::db
