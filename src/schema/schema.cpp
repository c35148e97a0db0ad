#include "schema/schema.h"

#include "platform/exception.h"
#include "schema/detail/embedded_files.h"

namespace tessary {
namespace {

std::string_view SchemaFile(std::string_view name) {
  for (const auto& file : detail::SchemaFiles()) {
    if (file.path == name) return file.bytes;
  }
  throw Exception("schema file " + std::string(name) + " is not compiled in");
}

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::string_view CompanySchemaSql() { return SchemaFile("company.sql"); }
std::string_view PlatformSchemaSql() { return SchemaFile("platform.sql"); }
std::string_view PostgresCompanySchemaSql() { return SchemaFile("postgres/company.sql"); }
std::string_view PostgresPlatformSchemaSql() { return SchemaFile("postgres/platform.sql"); }

bool IsPlainIdentifier(std::string_view name) {
  if (name.empty() || name.size() > 128) return false;
  if (!IsAsciiLetter(name[0]) && name[0] != '_') return false;
  for (char c : name) {
    if (!IsAsciiLetter(c) && !(c >= '0' && c <= '9') && c != '_') return false;
  }
  return true;
}

}  // namespace tessary
