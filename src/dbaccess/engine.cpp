#include "dbaccess/engine.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "dbaccess/detail/odbc_engine.h"
#include "dbaccess/detail/sqlite_engine.h"
#include "dbaccess/sql_lexer.h"
#include "dbaccess/tsql_dialect.h"
#include "platform/ascii.h"
#include "platform/codepage.h"
#include "platform/date_time.h"
#include "platform/paths.h"

namespace tessary::db {
namespace {

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// An ODBC attribute value, braced when it holds characters that would end it.
std::string OdbcValue(std::string_view value) {
  const bool plain = value.find_first_of(";{}") == std::string_view::npos &&
                     (value.empty() || (value.front() != ' ' && value.back() != ' '));
  return plain ? std::string(value) : Enclose(value, '{', '}');
}

std::string RegistryKey(std::string_view provider) {
  return "HKEY_CLASSES_ROOT\\" + std::string(provider);
}

// The file of the connected database; it must exist (the engines never create one).
std::filesystem::path ExistingMainFile(const EngineSetup& setup) {
  if (setup.data_source.empty() || setup.catalog.empty()) {
    throw DatabaseError(
        "cannot open database: the connection string needs Data Source (the directory of the "
        "database files) and Initial Catalog (the database name); fix the database settings of "
        "the server configuration");
  }
  std::filesystem::path file = DatabaseFile(setup.data_source, setup.catalog);
  if (!std::filesystem::is_regular_file(file)) {
    throw DatabaseError("cannot open database: file " + FromOsPath(file) +
                        " does not exist; Data Source \"" + setup.data_source +
                        "\" must name its directory and Initial Catalog \"" + setup.catalog +
                        "\" its name: fix them in the database settings of the server "
                        "configuration");
  }
  return file;
}

// What the rewriter needs to know of a column's declared type.
ValueType ValueTypeOf(FieldType type) {
  switch (type) {
    case FieldType::kString:
      return ValueType::kText;
    case FieldType::kDateTime:
      return ValueType::kDate;
    case FieldType::kSmallInt:
    case FieldType::kInteger:
    case FieldType::kLargeInt:
    case FieldType::kFloat:
      return ValueType::kNumber;
    default:
      return ValueType::kUnknown;
  }
}

}  // namespace

std::string TextCodec::ToDatabase(std::string_view text) const {
  return utf8 ? CodePageToUtf8(text, code_page) : std::string(text);
}

std::string TextCodec::Convert(std::string_view text, size_t& replaced) const {
  replaced = 0;
  std::string out = Utf8ToCodePage(text, code_page, replaced);
  // The set is bounded: past its size every further text counts, read once or not.
  constexpr size_t kDistinct = 10000;
  if (replaced > 0 && (lost_seen.size() >= kDistinct || lost_seen.emplace(text).second)) {
    if (++lost.texts == 1) lost.first = out;
  }
  return out;
}

std::string TextCodec::FromDatabase(std::string_view text) const {
  if (!utf8) return std::string(text);
  size_t replaced = 0;
  return Convert(text, replaced);
}

std::string_view TextCodec::FromDatabaseKept(std::string_view text) const {
  if (!utf8) return text;
  // Long texts are seldom the same twice; texts that lost characters are counted each time.
  constexpr size_t kLongest = 200;
  constexpr size_t kKept = 4096;
  size_t replaced = 0;
  if (text.size() > kLongest) {
    last_ = Convert(text, replaced);
    return last_;
  }
  if (kept_page_ != code_page) {
    kept_.clear();
    kept_page_ = code_page;
  }
  if (const auto hit = kept_.find(text); hit != kept_.end()) return hit->second;
  std::string out = Convert(text, replaced);
  if (replaced > 0) {
    last_ = std::move(out);
    return last_;
  }
  if (kept_.size() >= kKept) kept_.clear();
  return kept_.emplace(std::string(text), std::move(out)).first->second;
}

Engine::Engine(EngineSetup setup, bool utf8_storage)
    : codec_(std::make_shared<TextCodec>(TextCodec{setup.code_page, utf8_storage})),
      setup_(std::move(setup)) {}

void Engine::SetCodePage(int code_page) {
  if (code_page == codec_->code_page) return;
  codec_->code_page = code_page;
  // Cached statements were compiled from texts in the old code page.
  cache_index_.clear();
  cache_.clear();
}

PostgresStatement Engine::Rewrite(std::string_view sql) {
  if (setup_.dialect == Dialect::kMssql) return {PlaceholdersToMarkers(sql, codec_->code_page)};
  const Catalog catalog{[this](const std::string& database) { return ResolveSchema(database); },
                        [this](const std::string& database, const std::string& table) {
                          return ColumnTypes(database, table);
                        }};
  if (setup_.dialect == Dialect::kPostgres) {
    return TsqlToPostgres(sql, codec_->code_page, catalog);
  }
  return {TsqlToSqlite(sql, codec_->code_page, catalog)};
}

ResultSet Engine::CatalogQuery(const std::string& sql, const std::vector<std::string>& values) {
  const std::unique_ptr<Statement> statement = CompileText(codec_->ToDatabase(sql));
  std::vector<Variant> variants(values.begin(), values.end());
  std::vector<const Variant*> params;
  for (const Variant& v : variants) params.push_back(&v);
  ResultSet result;
  statement->Execute(params, &result);
  return result;
}

const std::string& Engine::PostgresSchema(const std::string& database) {
  const std::string key = UpperAscii(database);
  if (const auto hit = schemas_.find(key); hit != schemas_.end()) return hit->second;
  const ResultSet found = CatalogQuery(
      "SELECT nspname FROM pg_catalog.pg_namespace WHERE upper(nspname) = upper(?)", {database});
  if (found.rows.empty()) {
    throw DatabaseError("cannot use database " + database + ": the PostgreSQL database \"" +
                        ParsePostgresDataSource(setup_.data_source).database +
                        "\" has no schema of that name; each database of the system is a schema "
                        "there (the shipped schema/postgres/*.sql make them): check the database "
                        "name");
  }
  std::string name = found.rows.front()[0].ToText();
  for (const auto& row : found.rows) {
    if (row[0].ToText() == database) name = database;
  }
  return schemas_[key] = name;
}

void Engine::UseCatalogSchema() {
  CatalogQuery("SET search_path TO " + Enclose(PostgresSchema(setup_.catalog), '"', '"'), {});
}

std::map<std::string, ValueType> Engine::ColumnTypes(const std::string& database,
                                                     const std::string& table) {
  const bool postgres = setup_.dialect == Dialect::kPostgres;
  // SQLite names an attached database as it was attached: by the name a statement wrote.
  std::string schema;
  if (postgres) {
    schema = PostgresSchema(database.empty() ? setup_.catalog : database);
  } else {
    schema = database.empty() || ResolveSchema(database) == "main" ? "main" : database;
  }
  const std::string key = UpperAscii(schema) + "." + UpperAscii(table);
  if (const auto hit = column_types_.find(key); hit != column_types_.end()) return hit->second;
  const ResultSet result =
      postgres ? CatalogQuery(
                     "SELECT column_name, data_type FROM information_schema.columns "
                     "WHERE table_schema = ? AND upper(table_name) = upper(?)",
                     {schema, table})
               : CatalogQuery("SELECT name, type FROM pragma_table_info(?, ?)", {table, schema});
  std::map<std::string, ValueType> types;
  for (const auto& row : result.rows) {
    types[UpperAscii(row[0].ToText())] = ValueTypeOf(FieldTypeFromDeclared(row[1].ToText()));
  }
  if (!types.empty()) column_types_[key] = types;
  return types;
}

std::shared_ptr<Statement> Engine::Compile(std::string_view sql) {
  if (const auto hit = cache_index_.find(sql); hit != cache_index_.end()) {
    cache_.splice(cache_.end(), cache_, hit->second);
    return hit->second->second;
  }
  const PostgresStatement rewritten = Rewrite(sql);
  std::shared_ptr<Statement> statement = CompileText(codec_->ToDatabase(rewritten.sql));
  statement->SetNoRowMeansDuplicate(rewritten.duplicate_when_no_row);
  ++compile_count_;
  if (cache_.size() >= kCacheSize) {
    cache_index_.erase(cache_.front().first);
    cache_.pop_front();
  }
  cache_.emplace_back(std::string(sql), statement);
  cache_index_[cache_.back().first] = std::prev(cache_.end());
  return statement;
}

std::string Engine::ResolveSchema(const std::string& database) {
  if (setup_.dialect == Dialect::kPostgres) return Enclose(PostgresSchema(database), '"', '"');
  const std::string key = UpperAscii(database);
  if (key == UpperAscii(setup_.catalog)) return "main";
  const std::string quoted = QuoteSqliteName(database);
  if (attached_.contains(key)) return quoted;
  const std::filesystem::path file = DatabaseFile(setup_.data_source, database);
  if (!std::filesystem::is_regular_file(file)) {
    throw DatabaseError("cannot use database " + database + ": file " + FromOsPath(file) +
                        " does not exist; a database named in a statement is the file <name>" +
                        ".sqlite in the Data Source directory \"" + setup_.data_source +
                        "\": check the company database name");
  }
  if (transaction_ == TransactionState::kBegun) {
    throw DatabaseError("cannot attach database " + database +
                        " inside a transaction: run a statement that names it before the "
                        "transaction starts");
  }
  AttachFile(codec_->ToDatabase(quoted), file);
  attached_.insert(key);
  return quoted;
}

int64_t Engine::Execute(Statement& statement, std::span<const Variant* const> params,
                        ResultSet* result) {
  if (static_cast<int>(params.size()) < statement.ParamCount()) {
    throw DatabaseError("the statement has " + std::to_string(statement.ParamCount()) +
                        " parameters but " + std::to_string(params.size()) + " values were given");
  }
  // A statement that runs alone or begins the transaction may be tried again after a lock
  // timeout: the database has nothing of the transaction yet.
  const bool first = transaction_ != TransactionState::kBegun;
  int64_t changed = 0;
  for (int attempt = 1;; ++attempt) {
    if (transaction_ == TransactionState::kRequested) {
      BeginWork();
      transaction_ = TransactionState::kBegun;
    }
    try {
      changed = statement.Execute(params, result);
      break;
    } catch (const LockTimeoutError& e) {
      const std::string waited =
          first ? std::to_string(attempt) + " times " + std::to_string(setup_.busy_timeout_ms) +
                      " ms (the busy timeout)"
                : std::to_string(setup_.busy_timeout_ms) +
                      " ms (the busy timeout; a statement inside a transaction cannot be tried "
                      "again)";
      if (!first || attempt == kLockAttempts) {
        throw LockTimeoutError(std::string(e.what()) +
                                   ": another connection kept rows this statement needs locked; "
                                   "waited " +
                                   waited + " for their locks",
                               e.Errors());
      }
      if (transaction_ == TransactionState::kBegun) {
        // Back to a transaction that has not begun; the caller's rollback would end it anyway.
        transaction_ = TransactionState::kRequested;
        try {
          RollbackWork();
        } catch (const DatabaseError&) {
          transaction_ = TransactionState::kBegun;
          throw;
        }
      }
    }
  }
  if (changed == 0 && statement.NoRowMeansDuplicate()) {
    ThrowDatabaseError("the row was not inserted: a row with the same key exists already", {},
                       true);
  }
  return changed;
}

void Engine::StartTransaction() {
  if (transaction_ != TransactionState::kNone) {
    throw DatabaseError("a transaction is already active");
  }
  transaction_ = TransactionState::kRequested;
}

void Engine::Commit() { EndTransaction(true); }
void Engine::Rollback() { EndTransaction(false); }

void Engine::EndTransaction(bool commit) {
  if (transaction_ == TransactionState::kNone) throw DatabaseError("no transaction is active");
  const bool begun = transaction_ == TransactionState::kBegun;
  if (commit) {
    // A failed commit leaves the transaction open for the caller's rollback.
    if (begun) CommitWork();
    transaction_ = TransactionState::kNone;
    return;
  }
  // A rollback ends the transaction even when the database reports an error, so the next
  // StartTransaction is not refused.
  transaction_ = TransactionState::kNone;
  if (begun) RollbackWork();
}

std::filesystem::path DatabaseFile(std::string_view data_source, std::string_view name) {
  const bool plain = !name.empty() && name != "." && name != ".." &&
                     name.find_first_of(std::string_view("/\\\0:", 4)) == std::string_view::npos;
  if (!plain) {
    throw DatabaseError("\"" + std::string(name) +
                        "\" cannot name a database file: use a plain database name");
  }
  try {
    return ToOsPath(IncludeTrailingBackslash(data_source) + std::string(name) + ".sqlite");
  } catch (const Exception& e) {
    throw DatabaseError("cannot find the database directory \"" + std::string(data_source) +
                        "\": " + e.what());
  }
}

EngineChoice ChooseEngine(const RegistryFile& registry, std::string_view provider) {
  EngineChoice choice;
  const std::string key = RegistryKey(provider);
  const std::string engine = UpperAscii(registry.Value(key, "Engine").value_or(""));
  if (engine.empty() || engine == "SQLITE") {
    choice.odbc = false;
  } else if (engine == "ODBC") {
    choice.odbc = true;
  } else {
    throw DatabaseError("registry key " + key + ": \"Engine\"=\"" + engine +
                        "\" is neither sqlite nor odbc");
  }
  choice.driver = registry.Value(key, "Driver").value_or("");
  choice.options = registry.Value(key, "Options").value_or("");
  if (choice.odbc && choice.driver.empty()) {
    throw DatabaseError("registry key " + key +
                        ": \"Engine\"=\"odbc\" needs a \"Driver\" value naming the ODBC driver");
  }
  const std::string dialect = UpperAscii(registry.Value(key, "Dialect").value_or(""));
  if (dialect.empty()) {
    const std::string driver = UpperAscii(choice.driver);
    choice.dialect = !choice.odbc || Contains(driver, "SQLITE") ? Dialect::kSqlite
                     : Contains(driver, "POSTGRES")             ? Dialect::kPostgres
                                                                : Dialect::kMssql;
  } else if (dialect == "SQLITE") {
    choice.dialect = Dialect::kSqlite;
  } else if (dialect == "MSSQL") {
    choice.dialect = Dialect::kMssql;
  } else if (dialect == "POSTGRES") {
    choice.dialect = Dialect::kPostgres;
  } else {
    throw DatabaseError("registry key " + key + ": \"Dialect\"=\"" + dialect +
                        "\" is none of mssql, sqlite and postgres");
  }
  if (const auto timeout = registry.Value(key, "BusyTimeout")) {
    int ms = -1;
    const auto [end, error] =
        std::from_chars(timeout->data(), timeout->data() + timeout->size(), ms);
    if (error != std::errc() || end != timeout->data() + timeout->size() || ms < 0) {
      throw DatabaseError("registry key " + key + ": \"BusyTimeout\"=\"" + *timeout +
                          "\" is not a number of milliseconds");
    }
    choice.busy_timeout_ms = ms;
  }
  if (!choice.odbc && choice.dialect != Dialect::kSqlite) {
    throw DatabaseError("registry key " + key +
                        ": the embedded sqlite engine speaks only \"Dialect\"=\"sqlite\"");
  }
  return choice;
}

std::string OdbcConnectText(const EngineChoice& choice, const EngineSetup& setup,
                            std::string_view connection_string) {
  std::string text = "DRIVER={" + choice.driver + "}";
  if (choice.dialect == Dialect::kSqlite) {
    text += ";Database=" + OdbcValue(DatabaseFile(setup.data_source, setup.catalog).string()) +
            ";NoCreat=1;Timeout=" + std::to_string(setup.busy_timeout_ms) + ";JournalMode=WAL";
  } else if (choice.dialect == Dialect::kPostgres) {
    const PostgresAddress address = ParsePostgresDataSource(setup.data_source);
    text += ";Servername=" + OdbcValue(address.host) + ";Port=" + std::to_string(address.port) +
            ";Database=" + OdbcValue(address.database);
    text += ";UID=" + OdbcValue(ConnectionAttribute(connection_string, "User ID"));
    text += ";PWD=" + OdbcValue(ConnectionAttribute(connection_string, "Password"));
    text += ";Protocol=7.4-0";
    // The driver's own log (a file per process in its log directory, /tmp by default) stays
    // off whatever the system's driver entry says; "Options" may still turn it on.
    const auto options = ParseConnectionString(choice.options);
    for (const std::string_view key : {"CommLog", "Debug"}) {
      const bool named = std::any_of(options.begin(), options.end(), [&](const auto& option) {
        return SameAscii(option.first, key);
      });
      if (!named) text += ";" + std::string(key) + "=0";
    }
  } else {
    text += ";SERVER=" + OdbcValue(setup.data_source) + ";DATABASE=" + OdbcValue(setup.catalog);
    text += ";UID=" + OdbcValue(ConnectionAttribute(connection_string, "User ID"));
    text += ";PWD=" + OdbcValue(ConnectionAttribute(connection_string, "Password"));
    text += ";ClientCharset=" + IconvName(setup.code_page);
  }
  if (!choice.options.empty()) text += ";" + choice.options;
  return text;
}

std::unique_ptr<Engine> OpenEngine(std::string_view connection_string, int code_page,
                                   const RegistryFile& registry) {
  const EngineChoice choice =
      ChooseEngine(registry, ConnectionAttribute(connection_string, "Provider"));
  EngineSetup setup;
  setup.dialect = choice.dialect;
  setup.code_page = code_page;
  setup.data_source = ConnectionAttribute(connection_string, "Data Source");
  setup.catalog = ConnectionAttribute(connection_string, "Initial Catalog");
  setup.busy_timeout_ms = choice.busy_timeout_ms;
  if (!choice.odbc) {
    const std::filesystem::path file = ExistingMainFile(setup);
    return OpenSqliteEngine(std::move(setup), file);
  }
  if (choice.dialect == Dialect::kSqlite) ExistingMainFile(setup);
  const std::string text = OdbcConnectText(choice, setup, connection_string);
  std::unique_ptr<Engine> engine = OpenOdbcEngine(std::move(setup), text, choice.driver);
  if (choice.dialect == Dialect::kPostgres) engine->UseCatalogSchema();
  return engine;
}

PostgresAddress ParsePostgresDataSource(std::string_view data_source) {
  const auto refuse = [&] {
    return DatabaseError("Data Source \"" + std::string(data_source) +
                         "\" names no PostgreSQL database: write MainServerName of the server "
                         "configuration as HOST[:PORT]/DATABASE, for example db1:5432/erp");
  };
  PostgresAddress address;
  const size_t slash = data_source.rfind('/');
  if (slash == std::string_view::npos) throw refuse();
  address.database = std::string(data_source.substr(slash + 1));
  std::string_view server = data_source.substr(0, slash);
  // An IPv6 address is written in brackets: [::1]:5432.
  const size_t bracket = server.starts_with('[') ? server.find(']') : std::string_view::npos;
  const size_t colon = server.find(':', bracket == std::string_view::npos ? 0 : bracket);
  address.host = std::string(server.substr(0, colon));
  if (bracket != std::string_view::npos) address.host = std::string(server.substr(1, bracket - 1));
  if (colon != std::string_view::npos) {
    const std::string_view port = server.substr(colon + 1);
    int value = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (ec != std::errc() || end != port.data() + port.size() || value < 1 || value > 65535) {
      throw refuse();
    }
    address.port = value;
  }
  if (address.host.empty() || address.database.empty()) throw refuse();
  return address;
}

std::string DateParamText(DateTime value, Dialect dialect) {
  const DateParts p = DecodeDateTime(value);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d%c%02d:%02d:%02d.%03d", p.year, p.month, p.day,
                dialect == Dialect::kMssql ? 'T' : ' ', p.hour, p.minute, p.second, p.millisecond);
  return buf;
}

std::string_view StoredText(std::string_view text, Dialect dialect) {
  if (dialect != Dialect::kMssql) {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  }
  return text;
}

FieldType FieldTypeFromDeclared(std::string_view declared) {
  const std::string t = UpperAscii(declared);
  if (t.empty()) return FieldType::kUnknown;
  if (Contains(t, "BIGINT")) return FieldType::kLargeInt;
  if (Contains(t, "SMALLINT") || Contains(t, "TINYINT") || t == "BIT") return FieldType::kSmallInt;
  if (Contains(t, "INT")) return FieldType::kInteger;
  if (Contains(t, "CHAR") || Contains(t, "CLOB") || Contains(t, "TEXT")) return FieldType::kString;
  if (Contains(t, "BLOB") || Contains(t, "BINARY") || Contains(t, "IMAGE")) return FieldType::kBlob;
  if (Contains(t, "DATE") || Contains(t, "TIME")) return FieldType::kDateTime;
  if (Contains(t, "REAL") || Contains(t, "FLOA") || Contains(t, "DOUB") || Contains(t, "NUMERIC") ||
      Contains(t, "DECIMAL") || Contains(t, "MONEY")) {
    return FieldType::kFloat;
  }
  return FieldType::kUnknown;
}

void InferUnknownTypes(ResultSet& result) {
  for (size_t c = 0; c < result.columns.size(); ++c) {
    FieldType& type = result.columns[c].type;
    if (type != FieldType::kUnknown) continue;
    type = FieldType::kString;
    for (const auto& row : result.rows) {
      const Variant& v = row[c];
      if (v.IsNull()) continue;
      switch (v.Type()) {
        case VarType::kSmallInt:
        case VarType::kInteger:
          type = FieldType::kInteger;
          break;
        case VarType::kInt64:
          type = FieldType::kLargeInt;
          break;
        case VarType::kDouble:
          type = FieldType::kFloat;
          break;
        case VarType::kDate:
          type = FieldType::kDateTime;
          break;
        default:
          type = FieldType::kString;
          break;
      }
      break;
    }
  }
}

DatabaseError UnbindableValue(int number, const Variant& value) {
  return DatabaseError("parameter " + std::to_string(number) + ": a value of type " +
                       std::string(VarTypeName(value.Type())) + " cannot be bound");
}

void ThrowDatabaseError(const std::string& message, std::vector<EngineError::SubError> errors,
                        bool duplicate) {
  if (duplicate) throw DuplicateKeyError(message, std::move(errors));
  throw DatabaseError(message, std::move(errors));
}

}  // namespace tessary::db
