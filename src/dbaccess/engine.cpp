/*
 * Runs the common part of every database engine, from rewriting a statement through its dialect to
 * compiling it once into a small least-recently-used cache and running it with retries after lock
 * timeouts. A transaction moves from none to requested to begun, and the database BEGIN is only
 * sent by the first statement after StartTransaction. The column types the rewriter asks for are
 * read from the catalog once per schema and shared through a process-wide weak map with other
 * engines on the same database. The free functions read an engine's transport, dialect and busy
 * timeout from the registry, build ODBC and libpq connect data from the connection string, and
 * open the matching engine.
 */
#include "dbaccess/engine.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <mutex>

#include "dbaccess/detail/odbc_engine.h"
#include "dbaccess/detail/sqlite_engine.h"
#include "dbaccess/postgres/pg_engine.h"
#include "dbaccess/sql_lexer.h"
#include "platform/ascii.h"
#include "platform/codepage.h"
#include "platform/date_time.h"
#include "platform/paths.h"

namespace tessary::db {

// The column types of a whole schema, by upper-cased table and column name.
struct SchemaColumnTypes {
  // Both keys are upper-cased ASCII, so lookups ignore the letter case of table and column names.
  std::map<std::string, std::map<std::string, ValueType>> tables;
};

namespace {

// What one engine read of a schema's columns serves the process's other engines on the same
// database (a run's job and its servers each have a connection) while any of them holds it: a
// run reads a schema's catalog once, not once per connection. Engines may open on other threads.
class SharedSchemas {
 public:
  // Returns null both for an unknown key and for a schema that every engine holding it has
  // released, since locking an expired weak_ptr gives null.
  static std::shared_ptr<const SchemaColumnTypes> Find(const std::string& key) {
    const std::lock_guard lock(mutex_);
    const auto hit = schemas_.find(key);
    return hit == schemas_.end() ? nullptr : hit->second.lock();
  }
  // Dropping expired entries on every Keep stops the map from growing with schemas no engine holds
  // any more. An existing entry for the key is replaced.
  static void Keep(const std::string& key, const std::shared_ptr<const SchemaColumnTypes>& schema) {
    const std::lock_guard lock(mutex_);
    std::erase_if(schemas_, [](const auto& entry) { return entry.second.expired(); });
    schemas_[key] = schema;
  }

 private:
  static inline std::mutex mutex_;
  static inline std::map<std::string, std::weak_ptr<const SchemaColumnTypes>> schemas_;
};

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// For provider "P" this gives "HKEY_CLASSES_ROOT\P", the key under which ChooseEngine reads its
// values.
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
  // Binary and unrecognised types fall to kUnknown through the default branch, and the rewriter
  // then treats them as untyped.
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

// A value is braced when it holds ';' or a brace, or when it starts or ends with a blank. For
// example "a;b" and " x" are braced, while "abc" and the empty value stay as they are.
std::string OdbcValue(std::string_view value) {
  const bool plain = value.find_first_of(";{}") == std::string_view::npos &&
                     (value.empty() || (value.front() != ' ' && value.back() != ' '));
  return plain ? std::string(value) : Enclose(value, '{', '}');
}

// Only UTF-8 storage needs a conversion; a database that speaks the code page itself gets the
// bytes unchanged.
std::string TextCodec::ToDatabase(std::string_view text) const {
  return utf8 ? CodePageToUtf8(text, code_page) : std::string(text);
}

// The out-parameter replaced is reset to 0 first, so callers can read it even when the conversion
// lost nothing.
std::string TextCodec::Convert(std::string_view text, size_t& replaced) const {
  replaced = 0;
  std::string out = Utf8ToCodePage(text, code_page, replaced);
  // The set is bounded: past its size every further text counts, read once or not.
  constexpr size_t kDistinct = 10000;
  // Once lost_seen holds 10000 texts, every lossy text counts again, even one already seen, and
  // lost.first keeps the converted form of the first lossy text.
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

// Texts longer than 200 bytes, and texts whose conversion sets keep to false, are stored in last
// and so are replaced by the next such text. Every other text is kept in the map for the current
// code page.
template <typename Conversion>
std::string_view TextCodec::Kept::Get(std::string_view text, int code_page, Conversion convert) {
  // Long texts are seldom the same twice.
  constexpr size_t kLongest = 200;
  constexpr size_t kKept = 4096;
  // keep starts true for short texts; a long text is never kept, whatever the conversion sets.
  bool keep = text.size() <= kLongest;
  if (!keep) {
    last = convert(text, keep);
    return last;
  }
  // The map is cleared when the code page changes, because its entries were converted for the old
  // one.
  if (page != code_page) {
    texts.clear();
    page = code_page;
  }
  // The transparent TextHash and std::equal_to<> let the map be searched with the string_view
  // itself, so no std::string is built on a hit.
  if (const auto hit = texts.find(text); hit != texts.end()) return hit->second;
  std::string out = convert(text, keep);
  if (!keep) {
    last = std::move(out);
    return last;
  }
  // A full map is emptied whole rather than trimmed one entry at a time; this also ends the views
  // handed out from it earlier.
  if (texts.size() >= kKept) texts.clear();
  return texts.emplace(std::string(text), std::move(out)).first->second;
}

std::string_view TextCodec::FromDatabaseKept(std::string_view text) const {
  // Without UTF-8 storage the caller's own view comes back, so it lives as long as the caller's
  // text.
  if (!utf8) return text;
  // Texts that lost characters are not kept: each is counted as lost when it is read.
  return from_kept_.Get(text, code_page, [this](std::string_view t, bool& keep) {
    size_t replaced = 0;
    std::string out = Convert(t, replaced);
    if (replaced > 0) keep = false;
    return out;
  });
}

std::string_view TextCodec::ToDatabaseKept(std::string_view text) const {
  if (!utf8) return text;
  return to_kept_.Get(text, code_page,
                      [this](std::string_view t, bool&) { return CodePageToUtf8(t, code_page); });
}

// codec_ is declared before setup_ and so is built first, reading setup.code_page before setup is
// moved. rules_ then reads the moved setup_, and databases_ may be null when the dialect does not
// map databases.
Engine::Engine(EngineSetup setup, bool utf8_storage)
    : codec_(std::make_shared<TextCodec>(TextCodec{setup.code_page, utf8_storage})),
      setup_(std::move(setup)),
      rules_(DialectRules(setup_.dialect)),
      databases_(rules_.MapDatabases(*this)) {}

// Index entries are string_views into the list's keys, so the index is cleared first. The Kept
// caches notice the new page on their own.
void Engine::SetCodePage(int code_page) {
  if (code_page == codec_->code_page) return;
  codec_->code_page = code_page;
  // Cached statements were compiled from texts in the old code page.
  cache_index_.clear();
  cache_.clear();
}

// Without a database map the schema callback returns the database name unchanged, and ColumnTypes
// then returns no types.
RewrittenStatement Engine::Rewrite(std::string_view sql) {
  const Catalog catalog{[this](const std::string& database) {
                          return databases_ ? databases_->Schema(database) : database;
                        },
                        [this](const std::string& database, const std::string& table) {
                          return ColumnTypes(database, table);
                        }};
  return rules_.Rewrite(sql, codec_->code_page, catalog);
}

// The statement is compiled directly, bypassing Rewrite and the cache. params points into
// variants, which is fully built before any address is taken, so no pointer is left dangling by a
// reallocation.
ResultSet Engine::CatalogQuery(const std::string& sql, const std::vector<std::string>& values) {
  const std::unique_ptr<Statement> statement = CompileText(codec_->ToDatabase(sql));
  std::vector<Variant> variants(values.begin(), values.end());
  std::vector<const Variant*> params;
  for (const Variant& v : variants) params.push_back(&v);
  ResultSet result;
  statement->Execute(params, &result);
  return result;
}

void Engine::UseCatalogSchema() {
  if (databases_) databases_->UseCatalog();
}

// The lookup goes from the per-table map to one whole-schema read (shared with other engines when
// it can), then to a single-table query. The key uses the schema the map resolved, e.g.
// "SALES.ORDERS", not the database name.
std::map<std::string, ValueType> Engine::ColumnTypes(const std::string& database,
                                                     const std::string& table) {
  if (!databases_) return {};
  const DatabaseMap::ColumnQuery query = databases_->Columns(database, table);
  const std::string key = UpperAscii(query.schema) + "." + UpperAscii(table);
  if (const auto hit = column_types_.find(key); hit != column_types_.end()) return hit->second;
  // The schema is marked read even when the dialect offers no whole-schema query, so later misses
  // go straight to the single-table query.
  if (schemas_read_.insert(UpperAscii(query.schema)).second) {
    // Every table of the schema in one query where the dialect can: statements name many tables
    // of few schemas.
    if (const auto all = databases_->SchemaColumns(query.schema)) {
      // For example "<dialect number>|db1:5432/erp|sales", so engines of another dialect or
      // another server never share the result.
      const std::string shared = std::to_string(static_cast<int>(setup_.dialect)) + "|" +
                                 setup_.data_source + "|" + query.schema;
      std::shared_ptr<const SchemaColumnTypes> schema = SharedSchemas::Find(shared);
      if (!schema) {
        // Only the catalog queries actually sent are counted; a schema taken from another engine
        // adds nothing.
        ++catalog_queries_;
        auto read = std::make_shared<SchemaColumnTypes>();
        // Each row holds the table name, the column name and the declared type, in that order.
        for (const auto& row : CatalogQuery(all->sql, all->values).rows) {
          read->tables[UpperAscii(row[0].ToText())][UpperAscii(row[1].ToText())] =
              ValueTypeOf(FieldTypeFromDeclared(row[2].ToText()));
        }
        schema = std::move(read);
        SharedSchemas::Keep(shared, schema);
      }
      // Holding the shared_ptr keeps the shared entry alive for the other engines as long as this
      // engine exists.
      schemas_held_.push_back(schema);
      for (const auto& [table, columns] : schema->tables) {
        column_types_[UpperAscii(query.schema) + "." + table] = columns;
      }
      if (const auto hit = column_types_.find(key); hit != column_types_.end()) return hit->second;
    }
  }
  // A table made after its schema was read is looked up alone.
  ++catalog_queries_;
  // The table is missing from the schema read, or the dialect reads tables one at a time.
  const ResultSet result = CatalogQuery(query.sql, query.values);
  std::map<std::string, ValueType> types;
  for (const auto& row : result.rows) {
    types[UpperAscii(row[0].ToText())] = ValueTypeOf(FieldTypeFromDeclared(row[1].ToText()));
  }
  // An empty result is not kept, so a table that does not exist yet is queried again on each
  // lookup until it appears.
  if (!types.empty()) column_types_[key] = types;
  return types;
}

// A hit moves its node to the back with splice, which keeps the index's iterators valid. A miss
// rewrites, encodes and compiles the statement; an exception at any of these steps leaves the
// cache unchanged.
std::shared_ptr<Statement> Engine::Compile(std::string_view sql) {
  if (const auto hit = cache_index_.find(sql); hit != cache_index_.end()) {
    cache_.splice(cache_.end(), cache_, hit->second);
    return hit->second->second;
  }
  const RewrittenStatement rewritten = Rewrite(sql);
  std::shared_ptr<Statement> statement = CompileText(codec_->ToDatabase(rewritten.sql));
  statement->SetNoRowMeansDuplicate(rewritten.duplicate_when_no_row);
  ++compile_count_;
  if (cache_.size() >= kCacheSize) {
    // The index entry is erased before the node it points into is popped, because its string_view
    // key lives in that node.
    cache_index_.erase(cache_.front().first);
    cache_.pop_front();
  }
  cache_.emplace_back(std::string(sql), statement);
  // The index key views the string stored in the list, not the caller's sql, which may not outlive
  // this call.
  cache_index_[cache_.back().first] = std::prev(cache_.end());
  return statement;
}

// A requested transaction has not sent BEGIN yet, so attaching is still allowed then.
void Engine::AttachDatabase(const std::string& database, const std::string& schema,
                            const std::filesystem::path& file) {
  if (transaction_ == TransactionState::kBegun) {
    throw DatabaseError("cannot attach database " + database +
                        " inside a transaction: run a statement that names it before the "
                        "transaction starts");
  }
  AttachFile(codec_->ToDatabase(schema), file);
}

// first is fixed before the loop, so a transaction begun by attempt one still counts as a first
// statement on later attempts. With kLockAttempts 3 and a 10000 ms timeout, the message says it
// waited "3 times 10000 ms".
template <typename Run>
int64_t Engine::WithLockAttempts(Run run) {
  // A statement that runs alone or begins the transaction may be tried again after a lock
  // timeout: the database has nothing of the transaction yet.
  const bool first = transaction_ != TransactionState::kBegun;
  for (int attempt = 1;; ++attempt) {
    if (transaction_ == TransactionState::kRequested) {
      BeginWork();
      transaction_ = TransactionState::kBegun;
    }
    try {
      return run();
    } catch (const LockTimeoutError& e) {
      const std::string waited =
          first ? std::to_string(attempt) + " times " + std::to_string(setup_.busy_timeout_ms) +
                      " ms (the busy timeout)"
                : std::to_string(setup_.busy_timeout_ms) +
                      " ms (the busy timeout; a statement inside a transaction cannot be tried "
                      "again)";
      // Inside an already begun transaction the first timeout is raised at once; otherwise it is
      // raised on the last attempt.
      if (!first || attempt == kLockAttempts) {
        throw LockTimeoutError(std::string(e.what()) +
                                   ": another connection kept rows this statement needs locked; "
                                   "waited " +
                                   waited + " for their locks",
                               e.Errors());
      }
      // Rolling back and going back to requested makes the next attempt send BEGIN again. If the
      // rollback fails, the begun state is restored, so the caller's own rollback still ends it.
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
}

namespace {

// Extra values are accepted; only too few are refused.
void CheckValueCount(const Statement& statement, size_t given) {
  if (static_cast<int>(given) < statement.ParamCount()) {
    throw DatabaseError("the statement has " + std::to_string(statement.ParamCount()) +
                        " parameters but " + std::to_string(given) + " values were given");
  }
}

}  // namespace

int64_t Engine::Execute(Statement& statement, std::span<const Variant* const> params,
                        ResultSet* result) {
  CheckValueCount(statement, params.size());
  // Any statement run after a commit invalidates the rows read with it, since TakeReadAfterCommit
  // promises nothing else ran.
  read_after_commit_.reset();
  const int64_t changed = WithLockAttempts([&] { return statement.Execute(params, result); });
  // An INSERT written to skip a taken key changes 0 rows; it is turned into DuplicateKeyError
  // here.
  if (changed == 0 && statement.NoRowMeansDuplicate()) {
    ThrowDatabaseError("the row was not inserted: a row with the same key exists already", {},
                       true);
  }
  return changed;
}

void Engine::ExecuteAhead(Statement& statement, std::span<const Variant* const> params,
                          std::string_view label) {
  read_after_commit_.reset();
  // Deferring needs a transaction that has already begun: a requested one must first go through
  // Execute, which sends BEGIN. Too few values also take the Execute path, which raises the count
  // error.
  if (transaction_ == TransactionState::kBegun &&
      static_cast<int>(params.size()) >= statement.ParamCount() &&
      statement.Defer(params, label, nullptr)) {
    return;
  }
  Execute(statement, params, nullptr);
}

std::optional<int64_t> Engine::ExecuteTogether(std::span<const Together> statements) {
  // An empty batch changes nothing and reports 0 without touching the database.
  if (statements.empty()) return 0;
  // Every count is checked before any statement runs, so a bad batch sends nothing.
  for (const Together& s : statements) CheckValueCount(*s.statement, s.params.size());
  read_after_commit_.reset();
  const Together& last = statements.back();
  bool taken = false;
  const int64_t changed = WithLockAttempts([&]() -> int64_t {
    // taken is reset on each attempt, so a duplicate seen on a timed-out attempt is not reported
    // after the retry.
    taken = false;
    try {
      // Each one the engine cannot send ahead runs at once: the order stays the same.
      for (const Together& s : statements.first(statements.size() - 1)) {
        if (s.statement->Defer(s.params, s.label, s.result)) continue;
        try {
          s.statement->Execute(s.params, s.result);
        } catch (...) {
          // Clearing the columns marks this read as failed, which lets the caller tell which reads
          // ran.
          if (s.result != nullptr) s.result->columns.clear();
          throw;
        }
      }
      try {
        return last.statement->Execute(last.params, last.result);
      } catch (const DuplicateKeyError&) {
        // What ran before it stands: the embedded engines refuse the one row and go on.
        if (last.result != nullptr) throw;
        taken = true;
        return 0;
      }
    } catch (...) {
      // Whatever was deferred is drained, so no pending read refers to the caller's results after
      // the failure.
      AbandonFlight();
      throw;
    }
  });
  // Like Execute, an insert that skips its taken key and changes 0 rows is reported as nullopt
  // rather than as an error.
  if (taken || (last.result == nullptr && changed == 0 && last.statement->NoRowMeansDuplicate())) {
    return std::nullopt;
  }
  return changed;
}

void Engine::ReadAfterCommit(std::shared_ptr<Statement> statement, std::vector<Variant> values) {
  // A requested transaction is enough, so the read can be registered before any statement has sent
  // BEGIN.
  if (transaction_ == TransactionState::kNone) throw DatabaseError("no transaction is active");
  CheckValueCount(*statement, values.size());
  read_after_commit_.emplace(ReadAfter{std::move(statement), std::move(values), std::nullopt});
}

std::optional<ResultSet> Engine::TakeReadAfterCommit(const Statement& statement,
                                                     std::span<const Variant* const> params) {
  // The stored read is always taken out, so a second call with the same arguments returns nullopt.
  std::optional<ReadAfter> read = std::exchange(read_after_commit_, std::nullopt);
  // rows is empty unless the commit actually ran the read. The statement must be the same object,
  // and params may carry more values than were stored.
  if (!read || !read->rows || read->statement.get() != &statement ||
      params.size() < read->values.size()) {
    return std::nullopt;
  }
  for (size_t i = 0; i < read->values.size(); ++i) {
    const Variant& a = read->values[i];
    const Variant& b = *params[i];
    // Values must match in both type and value; the same number as an integer and as a double does
    // not match.
    if (a.Type() != b.Type() || !a.Equals(b)) return std::nullopt;
  }
  return std::move(read->rows);
}

void Engine::StartTransaction() {
  if (transaction_ != TransactionState::kNone) {
    throw DatabaseError("a transaction is already active");
  }
  // Only the request is recorded; BEGIN goes out with the next statement in WithLockAttempts.
  transaction_ = TransactionState::kRequested;
}

void Engine::Commit() { EndTransaction(true); }
void Engine::Rollback() { EndTransaction(false); }

void Engine::EndTransaction(bool commit) {
  if (transaction_ == TransactionState::kNone) throw DatabaseError("no transaction is active");
  // A transaction that was requested but never begun sent nothing, so ending it sends nothing
  // either.
  const bool begun = transaction_ == TransactionState::kBegun;
  std::optional<ReadAfter> read = std::exchange(read_after_commit_, std::nullopt);
  if (commit) {
    // A failed commit leaves the transaction open for the caller's rollback.
    if (begun) {
      std::vector<const Variant*> params;
      if (read) {
        for (const Variant& v : read->values) params.push_back(&v);
        // rows is created before the call, so the engine has a ResultSet to fill.
        read->rows.emplace();
      }
      if (read && CommitWorkAndRead(*read->statement, params, *read->rows)) {
        // A read that failed leaves no columns and is dropped; a working read is kept for
        // TakeReadAfterCommit.
        if (!read->rows->columns.empty()) read_after_commit_ = std::move(read);
      } else {
        CommitWork();
      }
    }
    transaction_ = TransactionState::kNone;
    return;
  }
  // A rollback ends the transaction even when the database reports an error, so the next
  // StartTransaction is not refused.
  transaction_ = TransactionState::kNone;
  if (begun) RollbackWork();
}

// The name must be a bare file name: empty, ".", ".." and any name holding '/', '\', ':' or NUL
// are refused. The four-character view lets the NUL count. For example "erp" becomes the directory
// followed by "erp.sqlite".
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

// Engine and Dialect values are upper-cased, so their letter case does not matter. A missing key
// or missing Engine value selects the embedded sqlite engine.
EngineChoice ChooseEngine(const RegistryFile& registry, std::string_view provider) {
  EngineChoice choice;
  const std::string key = RegistryKey(provider);
  const std::string engine = UpperAscii(registry.Value(key, "Engine").value_or(""));
  if (engine.empty() || engine == "SQLITE") {
    choice.odbc = false;
  } else if (engine == "ODBC") {
    choice.odbc = true;
  } else if (engine == "POSTGRES") {
    choice.libpq = true;
  } else {
    throw DatabaseError("registry key " + key + ": \"Engine\"=\"" + engine +
                        "\" is none of sqlite, odbc and postgres");
  }
  choice.driver = registry.Value(key, "Driver").value_or("");
  choice.options = registry.Value(key, "Options").value_or("");
  if (choice.odbc && choice.driver.empty()) {
    throw DatabaseError("registry key " + key +
                        ": \"Engine\"=\"odbc\" needs a \"Driver\" value naming the ODBC driver");
  }
  const std::string dialect = UpperAscii(registry.Value(key, "Dialect").value_or(""));
  if (dialect.empty()) {
    // Without a Dialect value, the libpq engine uses PostgreSQL, ODBC takes the dialect from the
    // driver name, and the embedded engine uses SQLite.
    choice.dialect = choice.libpq  ? Dialect::kPostgres
                     : choice.odbc ? DialectOfDriver(choice.driver)
                                   : Dialect::kSqlite;
  } else if (const SqlDialect* named = DialectNamed(dialect)) {
    choice.dialect = named->id();
  } else {
    throw DatabaseError("registry key " + key + ": \"Dialect\"=\"" + dialect + "\" is none of " +
                        DialectKeys());
  }
  if (const auto timeout = registry.Value(key, "BusyTimeout")) {
    int ms = -1;
    const auto [end, error] =
        std::from_chars(timeout->data(), timeout->data() + timeout->size(), ms);
    // The whole value must be a non-negative decimal number: "250" is taken, while "250ms" (text
    // left over) and "-5" are refused.
    if (error != std::errc() || end != timeout->data() + timeout->size() || ms < 0) {
      throw DatabaseError("registry key " + key + ": \"BusyTimeout\"=\"" + *timeout +
                          "\" is not a number of milliseconds");
    }
    choice.busy_timeout_ms = ms;
  }
  // These checks run after the Dialect value is resolved, so an explicit Dialect that does not fit
  // the engine is refused.
  if (choice.libpq && choice.dialect != Dialect::kPostgres) {
    throw DatabaseError("registry key " + key +
                        ": \"Engine\"=\"postgres\" speaks only \"Dialect\"=\"postgres\"");
  }
  if (!choice.odbc && !choice.libpq && choice.dialect != Dialect::kSqlite) {
    throw DatabaseError("registry key " + key +
                        ": the embedded sqlite engine speaks only \"Dialect\"=\"sqlite\"");
  }
  return choice;
}

std::string OdbcConnectText(const EngineChoice& choice, const EngineSetup& setup,
                            std::string_view connection_string) {
  // The registry's Options come after the dialect's attributes.
  std::string text =
      "DRIVER={" + choice.driver + "}" +
      DialectRules(choice.dialect).OdbcAttributes(setup, connection_string, choice.options);
  if (!choice.options.empty()) text += ";" + choice.options;
  return text;
}

std::unique_ptr<Engine> OpenEngine(std::string_view connection_string, int code_page,
                                   const RegistryFile& registry) {
  // The Provider attribute of the connection string selects the registry key.
  const EngineChoice choice =
      ChooseEngine(registry, ConnectionAttribute(connection_string, "Provider"));
  EngineSetup setup;
  setup.dialect = choice.dialect;
  setup.code_page = code_page;
  setup.data_source = ConnectionAttribute(connection_string, "Data Source");
  setup.catalog = ConnectionAttribute(connection_string, "Initial Catalog");
  setup.busy_timeout_ms = choice.busy_timeout_ms;
  if (choice.libpq) {
    auto parameters = PostgresConnectParameters(setup, connection_string);
    std::unique_ptr<Engine> engine = OpenPostgresEngine(std::move(setup), std::move(parameters));
    // Both server engines switch to the catalog's schema right after opening; the embedded engine
    // opens the named file directly and skips this.
    engine->UseCatalogSchema();
    return engine;
  }
  if (!choice.odbc) {
    const std::filesystem::path file = ExistingMainFile(setup);
    return OpenSqliteEngine(std::move(setup), file);
  }
  // The returned path is discarded: the call only raises when the database file is missing.
  if (choice.dialect == Dialect::kSqlite) ExistingMainFile(setup);
  const std::string text = OdbcConnectText(choice, setup, connection_string);
  std::unique_ptr<Engine> engine = OpenOdbcEngine(std::move(setup), text, choice.driver);
  engine->UseCatalogSchema();
  return engine;
}

std::vector<std::pair<std::string, std::string>> PostgresConnectParameters(
    const EngineSetup& setup, std::string_view connection_string) {
  const PostgresAddress address = ParsePostgresDataSource(setup.data_source);
  // The port is always sent, 5432 when Data Source names none.
  return {{"host", address.host},
          {"port", std::to_string(address.port)},
          {"dbname", address.database},
          {"user", ConnectionAttribute(connection_string, "User ID")},
          {"password", ConnectionAttribute(connection_string, "Password")},
          {"application_name", "tessary"}};
}

PostgresAddress ParsePostgresDataSource(std::string_view data_source) {
  const auto refuse = [&] {
    return DatabaseError("Data Source \"" + std::string(data_source) +
                         "\" names no PostgreSQL database: write MainServerName of the server "
                         "configuration as HOST[:PORT]/DATABASE, for example db1:5432/erp");
  };
  PostgresAddress address;
  // The last '/' splits off the database, so the database name can never contain '/'.
  const size_t slash = data_source.rfind('/');
  if (slash == std::string_view::npos) throw refuse();
  address.database = std::string(data_source.substr(slash + 1));
  std::string_view server = data_source.substr(0, slash);
  // An IPv6 address is written in brackets: [::1]:5432.
  const size_t bracket = server.starts_with('[') ? server.find(']') : std::string_view::npos;
  // For "[::1]:5432/erp", bracket is 4 and the colon found from there is 5, which gives host "::1"
  // and port 5432. For "db1/erp" there is no colon, which gives host "db1" and the default port.
  const size_t colon = server.find(':', bracket == std::string_view::npos ? 0 : bracket);
  address.host = std::string(server.substr(0, colon));
  if (bracket != std::string_view::npos) address.host = std::string(server.substr(1, bracket - 1));
  if (colon != std::string_view::npos) {
    const std::string_view port = server.substr(colon + 1);
    int value = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // The port must be the whole rest of the text and lie in 1 to 65535; "db1:0/erp" and
    // "db1:x/erp" are refused.
    if (ec != std::errc() || end != port.data() + port.size() || value < 1 || value > 65535) {
      throw refuse();
    }
    address.port = value;
  }
  if (address.host.empty() || address.database.empty()) throw refuse();
  return address;
}

std::string DateParamText(DateTime value, Dialect dialect) {
  return DialectRules(dialect).DateParamText(value);
}

std::string_view StoredText(std::string_view text, Dialect dialect) {
  return DialectRules(dialect).StoredText(text);
}

// Order matters: BIGINT and SMALLINT/TINYINT are tested before the broader INT, and CHAR before
// DATE. So "varchar(10)" gives kString, "DATETIME" gives kDateTime and "TINYINT" gives kSmallInt.
// Only the exact text "BIT" is small.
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

// Only columns still kUnknown change, and only their first non-NULL value decides: the loop stops
// after it.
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

// A duplicate-key message becomes the narrower DuplicateKeyError, which callers such as
// ExecuteTogether catch on its own.
void ThrowDatabaseError(const std::string& message, std::vector<EngineError::SubError> errors,
                        bool duplicate) {
  if (duplicate) throw DuplicateKeyError(message, std::move(errors));
  throw DatabaseError(message, std::move(errors));
}

}  // namespace tessary::db
