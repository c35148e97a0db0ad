// Statements: the tokenizer, the placeholder finder, the T-SQL rewriter for SQLite and the table
// marker, on any text in the double-byte code pages (option values are pasted into statements
// as literals, so statements carry outside text).

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "batch/base_batch.h"
#include "dbaccess/identifier.h"
#include "dbaccess/sql_lexer.h"
#include "dbaccess/sqlite/rewrite.h"
#include "platform/exception.h"

namespace {

// The connected database D1 and others by name, each with a table of a text, a number and a
// date column.
std::string Schema(const std::string& database) {
  return database.empty() || database == "D1" ? std::string("main")
                                              : tessary::db::QuoteIdentifier(database);
}

std::map<std::string, tessary::db::ValueType> Columns(const std::string&,
                                                      const std::string& table) {
  using tessary::db::ValueType;
  if (table != "T" && table != "ACRTA") return {};
  return {{"TA001", ValueType::kText},
          {"TA017", ValueType::kNumber},
          {"CREATE_DATE", ValueType::kDate}};
}

const tessary::db::Catalog kCatalog = {Schema, Columns};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view sql(reinterpret_cast<const char*>(data), size);
  for (const int code_page : {936, 950}) {
    // The tokens cover the statement, in order and without gaps.
    size_t at = 0;
    for (const tessary::db::Token& t : tessary::db::Tokenize(sql, code_page)) {
      if (t.text.data() != sql.data() + at || t.text.empty()) __builtin_trap();
      at += t.text.size();
    }
    if (at != sql.size()) __builtin_trap();
    tessary::db::PlaceholderNames(sql, code_page);
    tessary::db::PlaceholdersToMarkers(sql, code_page);
    try {
      tessary::db::TsqlToSqlite(sql, code_page, kCatalog);
    } catch (const tessary::Exception&) {
    }
    // Without string literals no marker is left.
    const std::string resolved = tessary::ResolveMarker(sql, "D1.dbo.", code_page);
    if (sql.find('\'') == std::string_view::npos && resolved.find("$$") != std::string::npos) {
      __builtin_trap();
    }
  }
  return 0;
}
