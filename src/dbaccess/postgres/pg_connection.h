#pragma once

// The one owner of a libpq connection, shared by the PostgreSQL engine of the database
// components, the schema code that builds installations on a server and the demo that seeds
// them. Texts are UTF-8 (the client encoding is set at connect).

#include <memory>
#include <string>
#include <utility>
#include <vector>

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

namespace tessary::db::pg {

// A result of libpq, cleared by its owner.
struct ClearResult {
  void operator()(PGresult* result) const;
};
using Result = std::unique_ptr<PGresult, ClearResult>;

// libpq's message without its line end.
std::string TrimMessage(const char* text);

class Connection {
 public:
  // Connects with libpq's keywords and values (for example host, port, dbname, user, password;
  // with expand_dbname a "dbname" holding a connection string or URL is expanded), client
  // encoding UTF-8, and the
  // connect attempt bounded by connect_timeout_s seconds unless the values set it. Notices are
  // dropped. Raises Exception "cannot connect to PostgreSQL server HOST:PORT: <libpq's message>".
  static Connection Open(std::vector<std::pair<std::string, std::string>> parameters,
                         int connect_timeout_s = 30, bool expand_dbname = false);
  // A connection string or URL.
  static Connection Open(const std::string& conninfo) {
    return Open({{"dbname", conninfo}}, 30, true);
  }

  Connection(Connection&&) noexcept = default;
  Connection& operator=(Connection&&) noexcept = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() = default;

  PGconn* get() const { return conn_.get(); }
  // libpq's last message for the connection, without its line end.
  std::string ErrorMessage() const;
  // "HOST:PORT" as connected, for messages.
  std::string Address() const;
  // The database's name as connected.
  std::string DatabaseName() const;

 private:
  struct Finish {
    void operator()(PGconn* conn) const;
  };
  explicit Connection(std::unique_ptr<PGconn, Finish> conn) : conn_(std::move(conn)) {}
  std::unique_ptr<PGconn, Finish> conn_;
};

}  // namespace tessary::db::pg
