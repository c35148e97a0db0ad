/*
 * Opens libpq connections. Open turns the caller's parameters into null-terminated key and value
 * arrays, adds a connect timeout if none is given and forces UTF-8, then throws with the server
 * address and libpq's message if the connection fails. Deleters release results and connections
 * through PQclear and PQfinish.
 */
#include "dbaccess/postgres/pg_connection.h"

#include <libpq-fe.h>

#include "platform/exception.h"

namespace tessary::db::pg {

void ClearResult::operator()(PGresult* result) const { PQclear(result); }

void Connection::Finish::operator()(PGconn* conn) const { PQfinish(conn); }

// Strips trailing newlines and blanks from libpq's messages; a null message becomes empty.
std::string TrimMessage(const char* text) {
  std::string m = text == nullptr ? "" : text;
  while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
  return m;
}

Connection Connection::Open(std::vector<std::pair<std::string, std::string>> parameters,
                            int connect_timeout_s, bool expand_dbname) {
  bool timeout_set = false;
  for (const auto& [key, value] : parameters) timeout_set = timeout_set || key == "connect_timeout";
  // Added only when the caller gave none, so a caller's own connect_timeout wins.
  if (!timeout_set) parameters.emplace_back("connect_timeout", std::to_string(connect_timeout_s));
  // Set last: it wins over what a connection string in "dbname" says.
  parameters.emplace_back("client_encoding", "UTF8");
  // The arrays point into parameters, so parameters must not change until the connect call
  // returns.
  std::vector<const char*> keys, values;
  for (const auto& [key, value] : parameters) {
    keys.push_back(key.c_str());
    values.push_back(value.c_str());
  }
  // libpq stops reading at the null key.
  keys.push_back(nullptr);
  values.push_back(nullptr);
  std::unique_ptr<PGconn, Finish> conn(
      PQconnectdbParams(keys.data(), values.data(), expand_dbname ? 1 : 0));
  if (!conn) throw Exception("cannot connect to PostgreSQL: out of memory");
  Connection connection(std::move(conn));
  // The failed connection is already owned by connection, so it is freed when the exception is
  // thrown.
  if (PQstatus(connection.get()) != CONNECTION_OK) {
    throw Exception("cannot connect to PostgreSQL server " + connection.Address() + ": " +
                    connection.ErrorMessage());
  }
  // Notices ("... already exists, skipping") are no news to the callers.
  PQsetNoticeProcessor(
      connection.get(), [](void*, const char*) {}, nullptr);
  return connection;
}

std::string Connection::ErrorMessage() const { return TrimMessage(PQerrorMessage(get())); }

// An unknown host or port shows as "?", e.g. "?:5432".
std::string Connection::Address() const {
  const char* host = PQhost(get());
  const char* port = PQport(get());
  return std::string(host != nullptr ? host : "?") + ":" + (port != nullptr ? port : "?");
}

std::string Connection::DatabaseName() const {
  const char* name = PQdb(get());
  return name == nullptr ? "?" : name;
}

}  // namespace tessary::db::pg
