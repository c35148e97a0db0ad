#include "schema/postgres_database.h"

#include <libpq-fe.h>

#include <charconv>
#include <memory>

#include "dbaccess/identifier.h"
#include "platform/exception.h"

namespace tessary {
namespace {

using ResultPtr = db::pg::Result;

struct FreeOptions {
  void operator()(PQconninfoOption* o) const { PQconninfoFree(o); }
};

std::string Message(const char* text) { return db::pg::TrimMessage(text); }

// The types whose text form is that of a floating-point number: float4, float8, numeric.
bool IsFloating(Oid type) { return type == 700 || type == 701 || type == 1700; }

}  // namespace

PostgresDatabase PostgresDatabase::Connect(const std::string& conninfo) {
  return PostgresDatabase(db::pg::Connection::Open(conninfo));
}

void PostgresDatabase::Exec(std::string_view sql) {
  ResultPtr result(PQexec(conn_.get(), std::string(sql).c_str()));
  const ExecStatusType status = PQresultStatus(result.get());
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    throw Exception("PostgreSQL database " + Name() + ": " +
                    Message(PQresultErrorMessage(result.get())));
  }
}

PostgresDatabase::Result PostgresDatabase::Query(
    std::string_view sql, const std::vector<std::optional<std::string>>& values) {
  std::vector<const char*> params;
  for (const auto& v : values) params.push_back(v ? v->c_str() : nullptr);
  ResultPtr result(PQexecParams(conn_.get(), std::string(sql).c_str(),
                                static_cast<int>(params.size()), nullptr, params.data(), nullptr,
                                nullptr, 0));
  const ExecStatusType status = PQresultStatus(result.get());
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    throw Exception("PostgreSQL database " + Name() + ": " +
                    Message(PQresultErrorMessage(result.get())));
  }
  Result out;
  const int columns = PQnfields(result.get());
  for (int c = 0; c < columns; ++c) {
    out.columns.emplace_back(PQfname(result.get(), c));
    out.floating.push_back(IsFloating(PQftype(result.get(), c)));
  }
  for (int r = 0; r < PQntuples(result.get()); ++r) {
    auto& row = out.rows.emplace_back();
    for (int c = 0; c < columns; ++c) {
      if (PQgetisnull(result.get(), r, c)) {
        row.emplace_back(std::nullopt);
      } else {
        row.emplace_back(std::string(PQgetvalue(result.get(), r, c),
                                     static_cast<size_t>(PQgetlength(result.get(), r, c))));
      }
    }
  }
  return out;
}

std::vector<std::string> PostgresDatabase::Run(std::string_view sql,
                                               const std::vector<std::string>& params) {
  const Result result = Query(sql, {params.begin(), params.end()});
  std::vector<std::string> rows;
  for (const auto& values : result.rows) {
    std::string row;
    for (size_t c = 0; c < values.size(); ++c) {
      if (c > 0) row += '|';
      row += values[c] ? *values[c] : "<null>";
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string PostgresDatabase::Name() const { return conn_.DatabaseName(); }

PostgresUrl ParsePostgresUrl(const std::string& url) {
  char* error = nullptr;
  std::unique_ptr<PQconninfoOption, FreeOptions> options(PQconninfoParse(url.c_str(), &error));
  if (!options) {
    const std::string why = Message(error);
    PQfreemem(error);
    throw Exception("cannot read the PostgreSQL address \"" + url + "\": " + why +
                    " (write it as postgresql://USER[:PASSWORD]@HOST:PORT/DBNAME)");
  }
  PostgresUrl out;
  std::string port;
  for (const PQconninfoOption* o = options.get(); o->keyword != nullptr; ++o) {
    const std::string key = o->keyword;
    const std::string value = o->val == nullptr ? "" : o->val;
    if (key == "host") out.host = value;
    if (key == "port") port = value;
    if (key == "dbname") out.database = value;
    if (key == "user") out.user = value;
    if (key == "password") out.password = value;
  }
  const auto missing = [&](std::string_view what) {
    return Exception("the PostgreSQL address \"" + url + "\" names no " + std::string(what) +
                     ": write it as postgresql://USER[:PASSWORD]@HOST:PORT/DBNAME");
  };
  if (out.host.empty()) throw missing("host");
  if (out.database.empty()) throw missing("database");
  if (out.user.empty()) throw missing("user");
  if (!port.empty()) {
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), out.port);
    if (ec != std::errc() || end != port.data() + port.size() || out.port < 1 || out.port > 65535) {
      throw Exception("the PostgreSQL address \"" + url + "\" has the port \"" + port +
                      "\": give a number from 1 to 65535");
    }
  }
  return out;
}

std::string PostgresConnInfo(const PostgresUrl& url) {
  const auto quoted = [](std::string_view value) {
    std::string out = "'";
    for (char c : value) {
      if (c == '\'' || c == '\\') out += '\\';
      out += c;
    }
    return out + "'";
  };
  return "host=" + quoted(url.host) + " port=" + std::to_string(url.port) +
         " dbname=" + quoted(url.database) + " user=" + quoted(url.user) +
         " password=" + quoted(url.password);
}

std::string QuotePostgresIdentifier(std::string_view name) { return db::QuoteIdentifier(name); }

}  // namespace tessary
