#pragma once

#include <functional>
#include <future>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dbaccess/vlado.h"
#include "platform/ole_object.h"
#include "platform/variant.h"

namespace tessary::detail {

// The database side of a stand-in server: one connection to the database of the server
// configuration (TessaryS.ini), opened at first use (or ahead, see OpenAhead), and the server's
// statements, each prepared once and reused with new values.
class ServerDatabase {
 public:
  // Opens the connection when it is closed. Raises Exception when the configuration cannot be
  // read and DatabaseError when the database refuses the connection.
  db::TVlADOConnection& Connection();

  // Starts opening the connection on a thread of its own when the database is a server reached
  // through libpq (where connecting takes many round trips), so that the first call finds it
  // open; the first call raises what opening raised. Does nothing for other engines, when the
  // configuration cannot be read (the first call says why) or when a connection is open or
  // being opened.
  void OpenAhead();

  // Runs a SELECT with the values bound by position; the query stays open (cursor on the first
  // row) until the same statement runs again or Close.
  db::TVlADOQuery& Open(const std::string& sql, const std::vector<Variant>& values);
  // A SELECT and its values for OpenTogether.
  struct Select {
    const std::string& sql;
    const std::vector<Variant>& values;
  };
  // Opens two different SELECTs as Open would one after the other, in one round trip where the
  // engine can; both stay open.
  std::pair<db::TVlADOQuery&, db::TVlADOQuery&> OpenTogether(const Select& first,
                                                             const Select& second);
  // Runs any other statement; the number of rows it changed.
  int64_t Execute(const std::string& sql, const std::vector<Variant>& values);
  // Runs work in one transaction: committed when work returns, rolled back when it raises.
  void InTransaction(const std::function<void()>& work);

  // The database of a company id, from the platform table VLTCM. Raises Exception when the id
  // is not registered or its database name is not a plain name.
  std::string CompanyDatabase(std::string_view company_id);

  // Ends the work of a call: rolls back a transaction left open and closes the open queries.
  // The connection and the compiled statements stay for the next call (unless the rollback
  // fails: then the connection is closed). Raises nothing.
  void EndWork();

  // Frees the statements and closes the connection; the next call opens it again.
  void Close();

 private:
  db::TVlADOQuery& Bound(const std::string& sql, const std::vector<Variant>& values);

  std::unique_ptr<db::TVlADOConnection> connection_;
  std::map<std::string, std::unique_ptr<db::TVlADOQuery>> statements_;
  // A connection being opened (see OpenAhead); a server destroyed meanwhile waits for it.
  std::future<std::unique_ptr<db::TVlADOConnection>> ahead_;
};

// "<database>.dbo.<table>". Raises Exception naming the name that is not a plain identifier.
std::string QualifiedTable(std::string_view database, std::string_view table);

// Base of the stand-in servers: method names compare without case, as late binding does, and
// every error of a call reaches the caller as OleError "<ProgID>: <what went wrong>". A call that
// fails in the database closes the server's connection, with a line in the alert log, so that
// the next call connects again: one new connection per failure.
class StandInServer : public Object {
 public:
  Variant Invoke(std::string_view method, std::span<Variant> args) final;

 protected:
  // The server's connection is opened from here on (see ServerDatabase::OpenAhead).
  explicit StandInServer(std::string_view progid) : progid_(progid) { database_.OpenAhead(); }
  // Answers one call; raises for unknown methods with UnknownMethod.
  virtual Variant Call(std::string_view method, std::span<Variant> args) = 0;
  [[noreturn]] void UnknownMethod(std::string_view method) const;
  ServerDatabase& Database() { return database_; }

 private:
  std::string progid_;
  ServerDatabase database_;
};

// args[index]; raises Exception "<call>: argument <index + 1> (<what>) is missing".
Variant& Argument(std::span<Variant> args, size_t index, std::string_view call,
                  std::string_view what);
// The elements of a one-dimensional array in index order; raises Exception
// "<call>: <what> must be an array" for anything else.
std::span<const Variant> Elements(const Variant& value, std::string_view call,
                                  std::string_view what);
// A value as text; raises Exception "<call>: <what> must be a text" for arrays and objects.
std::string TextOf(const Variant& value, std::string_view call, std::string_view what);

ObjectPtr NewCounterServer();
ObjectPtr NewValidatorServer();
ObjectPtr NewTransManager();

}  // namespace tessary::detail
