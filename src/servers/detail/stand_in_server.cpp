#include "servers/detail/stand_in_server.h"

#include <charconv>
#include <system_error>
#include <tuple>

#include "config/tessary_ini.h"
#include "dbaccess/engine.h"
#include "diagnostics/alert_log.h"
#include "platform/exception.h"
#include "platform/registry_file.h"
#include "schema/schema.h"

namespace tessary::detail {
namespace {

// Accepts only a whole decimal text above 0: "936" gives 936, while "", "936x" and "0" are
// refused.
int CodePageNumber(const std::string& text, const std::string& ini_file) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value <= 0) {
    throw Exception("[CodePage] DBCodePage '" + text + "' of " + ini_file +
                    " is not a code page number (936, 950 or 437)");
  }
  return value;
}

// The connection string and code page of the server configuration; raises Exception when the
// configuration cannot be read.
std::pair<std::string, int> ConnectionSettings() {
  const TTessaryIniS ini;
  // A configuration that cannot be read is reported with the registry file's path, where the
  // location of the configuration is looked up.
  if (const std::string problem = ini.FileProblem(); !problem.empty()) {
    throw Exception("cannot read the server configuration: " + problem + " (registry file " +
                    RegistryFilePath().string() + ")");
  }
  return {ini.GetConnectionString(), CodePageNumber(ini.DBCodePage, ini.IniFileName)};
}

std::unique_ptr<db::TVlADOConnection> OpenConnection(const std::string& connection_string,
                                                     int code_page) {
  auto connection = std::make_unique<db::TVlADOConnection>();
  connection->SetConnectionString(connection_string);
  connection->SetCodePage(code_page);
  connection->Open();
  return connection;
}

}  // namespace

db::TVlADOConnection& ServerDatabase::Connection() {
  // A connection that is held but no longer connected falls through and is replaced.
  if (connection_ && connection_->Connected()) return *connection_;
  std::unique_ptr<db::TVlADOConnection> connection;
  if (ahead_.valid()) {
    // Taken out first: when opening failed, the next call opens anew.
    auto opening = std::move(ahead_);
    // get() waits for the background opening and rethrows any exception OpenConnection raised
    // there.
    connection = opening.get();
  } else {
    const auto [connection_string, code_page] = ConnectionSettings();
    connection = OpenConnection(connection_string, code_page);
  }
  // The cached queries were prepared on the previous connection, so they are dropped before the
  // new connection is installed.
  statements_.clear();
  connection_ = std::move(connection);
  return *connection_;
}

void ServerDatabase::OpenAhead() {
  // Does nothing while a live connection or a pending opening already exists.
  if ((connection_ && connection_->Connected()) || ahead_.valid()) return;
  std::string connection_string;
  int code_page = 0;
  try {
    std::tie(connection_string, code_page) = ConnectionSettings();
    const db::EngineChoice engine =
        db::ChooseEngine(SystemRegistry(), db::ConnectionAttribute(connection_string, "Provider"));
    // The connection is opened on another thread only when ChooseEngine selects libpq; for other
    // engines the first call opens it.
    if (!engine.libpq) return;
  } catch (const std::exception&) {
    return;  // the first call reads the configuration again and says what is wrong
  }
  try {
    // The lambda captures copies of the settings, so the thread does not touch this object's
    // members.
    ahead_ = std::async(std::launch::async, [connection_string, code_page] {
      return OpenConnection(connection_string, code_page);
    });
  } catch (const std::system_error&) {
    // No thread to spare: the first call opens the connection itself.
  }
}

db::TVlADOQuery& ServerDatabase::Bound(const std::string& sql, const std::vector<Variant>& values) {
  db::TVlADOConnection& connection = Connection();
  // operator[] adds an empty slot for new SQL text, which is then prepared; the same text later
  // reuses the prepared query.
  auto& slot = statements_[sql];
  if (!slot) {
    slot = std::make_unique<db::TVlADOQuery>("", &connection);
    slot->AddSQL(sql);
    slot->Prepare();
  }
  db::TVlADOQuery& query = *slot;
  // Closed before binding, so a query left open by its last use can be bound and opened again. A
  // reference returned earlier for the same SQL therefore loses its rows.
  query.Close();
  if (static_cast<size_t>(query.GetParamsCount()) != values.size()) {
    throw Exception("statement takes " + std::to_string(query.GetParamsCount()) + " values, " +
                    std::to_string(values.size()) + " given: " + sql);
  }
  for (size_t i = 0; i < values.size(); ++i)
    query.GetParam(static_cast<int>(i)).SetValue(values[i]);
  return query;
}

db::TVlADOQuery& ServerDatabase::Open(const std::string& sql, const std::vector<Variant>& values) {
  db::TVlADOQuery& query = Bound(sql, values);
  query.Open();
  return query;
}

std::pair<db::TVlADOQuery&, db::TVlADOQuery&> ServerDatabase::OpenTogether(const Select& first,
                                                                           const Select& second) {
  // The same SQL would give the same cached query twice, and the second Bound would overwrite the
  // first one's values.
  if (first.sql == second.sql) throw Exception("OpenTogether needs two different statements");
  db::TVlADOQuery& a = Bound(first.sql, first.values);
  db::TVlADOQuery& b = Bound(second.sql, second.values);
  db::TVlADOQuery* const queries[] = {&a, &b};
  db::TVlADOQuery::OpenTogether(queries);
  return {a, b};
}

int64_t ServerDatabase::Execute(const std::string& sql, const std::vector<Variant>& values) {
  return Bound(sql, values).ExecSQL();
}

// Any exception from work or from Commit leads to a rollback and is then rethrown unchanged.
void ServerDatabase::InTransaction(const std::function<void()>& work) {
  db::TVlADOConnection& connection = Connection();
  connection.StartTransaction();
  try {
    work();
    connection.Commit();
  } catch (...) {
    try {
      connection.Rollback();
    } catch (...) {
      // The first error says what went wrong; a failed rollback adds nothing to it.
    }
    throw;
  }
}

std::string ServerDatabase::CompanyDatabase(std::string_view company_id) {
  db::TVlADOQuery& q = Open("SELECT CM002 FROM VLTCM WHERE CM001=:CM001", {Variant(company_id)});
  if (q.IsEmpty()) {
    throw Exception("company " + std::string(company_id) +
                    " is not registered in table VLTCM of the platform database");
  }
  std::string database = q.FieldByName("CM002").AsString();
  // Checked because callers paste the name into statements through QualifiedTable.
  if (!IsPlainIdentifier(database)) {
    throw Exception("company " + std::string(company_id) + " names the database '" + database +
                    "' in table VLTCM, which is not a plain database name");
  }
  return database;
}

// Closes every cached query and rolls back any transaction left open, but keeps the connection for
// the next unit of work.
void ServerDatabase::EndWork() {
  for (auto& [sql, query] : statements_) query->Close();
  if (!connection_ || !connection_->InTransaction()) return;
  try {
    connection_->Rollback();
  } catch (const std::exception&) {
    Close();  // a connection that cannot roll back is not used again
  }
}

void ServerDatabase::Close() {
  statements_.clear();
  if (connection_) connection_->Close();
  connection_.reset();
}

// For example, ("CO1", "CMSSY") gives "CO1.dbo.CMSSY"; either name failing IsPlainIdentifier is
// refused.
std::string QualifiedTable(std::string_view database, std::string_view table) {
  if (!IsPlainIdentifier(database)) {
    throw Exception("'" + std::string(database) + "' is not a plain database name");
  }
  if (!IsPlainIdentifier(table)) {
    throw Exception("'" + std::string(table) + "' is not a plain table name");
  }
  return std::string(database) + ".dbo." + std::string(table);
}

Variant StandInServer::Invoke(std::string_view method, std::span<Variant> args) {
  try {
    return Call(method, args);
  } catch (const OleError&) {
    throw;
  } catch (const db::DatabaseError& e) {
    // The connection may be lost (the server restarted, the session was ended) or unusable: the
    // next call opens a new one rather than failing on this one for the rest of the run.
    database_.Close();
    WriteAlertLog(progid_ + ": " + std::string(method) +
                  " failed in the database, so the next call connects again: " + e.what());
    throw OleError(progid_ + ": " + e.what());
  } catch (const std::exception& e) {
    throw OleError(progid_ + ": " + e.what());
  }
}

void StandInServer::UnknownMethod(std::string_view method) const {
  ThrowUnknownName(progid_, method);
}

Variant& Argument(std::span<Variant> args, size_t index, std::string_view call,
                  std::string_view what) {
  // index counts from 0 but the message counts from 1, so a missing index 0 reads "argument 1".
  if (index >= args.size()) {
    throw Exception(std::string(call) + ": argument " + std::to_string(index + 1) + " (" +
                    std::string(what) + ") is missing");
  }
  return args[index];
}

std::span<const Variant> Elements(const Variant& value, std::string_view call,
                                  std::string_view what) {
  // Only one-dimensional arrays are accepted; a scalar or a matrix is refused.
  if (!value.IsArray() || value.DimCount() != 1) {
    throw Exception(std::string(call) + ": " + std::string(what) + " must be an array");
  }
  return value.Array().Items();
}

std::string TextOf(const Variant& value, std::string_view call, std::string_view what) {
  auto text = value.TryToText();
  if (!text) throw Exception(std::string(call) + ": " + std::string(what) + " must be a text");
  return *text;
}

}  // namespace tessary::detail
