#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dbaccess/postgres/pg_connection.h"

namespace tessary {

// A PostgreSQL database used directly through libpq, without the database components and their
// code-page conversion: for building installations on a server, seeding them, and tests that
// look into one. Texts are UTF-8.
class PostgresDatabase {
 public:
  // Connects with a libpq connection string ("host=... port=... dbname=...") or URL
  // ("postgresql://user:password@host:port/dbname"), with UTF-8 as client encoding. Raises
  // Exception naming the server and libpq's message.
  static PostgresDatabase Connect(const std::string& conninfo);

  // The rows of a statement: column names, values as text (nullopt for NULL), and which columns
  // hold floating-point numbers (whose text form differs between engines).
  struct Result {
    std::vector<std::string> columns;
    std::vector<bool> floating;
    std::vector<std::vector<std::optional<std::string>>> rows;
  };

  // Runs every statement of sql, without values. Raises Exception with the server's message.
  void Exec(std::string_view sql);
  // Runs one statement with the values (nullopt: NULL) bound to $1, $2, ... as texts whose type
  // the statement decides. Raises Exception with the server's message.
  Result Query(std::string_view sql, const std::vector<std::optional<std::string>>& values = {});
  // As SqliteFile::Run: the rows of one statement, columns joined by "|", NULL as "<null>".
  std::vector<std::string> Run(std::string_view sql, const std::vector<std::string>& params = {});

  // The database's name as libpq connected to it.
  std::string Name() const;
  PGconn* get() const { return conn_.get(); }

 private:
  explicit PostgresDatabase(db::pg::Connection conn) : conn_(std::move(conn)) {}

  db::pg::Connection conn_;
};

// What a postgresql:// URL (or libpq connection string) names, its parts decoded. Raises
// Exception saying what is wrong with it.
struct PostgresUrl {
  std::string host;
  int port = 5432;
  std::string database;
  std::string user;
  std::string password;
};
PostgresUrl ParsePostgresUrl(const std::string& url);

// A libpq connection string of the parts, values quoted.
std::string PostgresConnInfo(const PostgresUrl& url);

// name as a quoted PostgreSQL identifier: "a", inner double quotes doubled, letter case kept.
// The one quoting rule of the database layer (db::QuoteIdentifier), for the libpq clients.
std::string QuotePostgresIdentifier(std::string_view name);

}  // namespace tessary
