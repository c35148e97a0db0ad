/*
 * Implements the Database interface over two engines: a SQLite file and a PostgreSQL schema
 * reached through libpq. Both return query results as rows of optional text, and floating-point
 * columns are reprinted through NumberText so the two engines give the same decimals. On
 * PostgreSQL, Begin sets a flag that makes prepared statements go out in pipeline mode. Exec,
 * Query, Prepare, Begin, Commit and Rollback first drain those pending results, so an error from a
 * sent-ahead statement surfaces at the next such call. QueryInt sits on top of either engine.
 */
#include "demo/database.h"

#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>

#include "platform/exception.h"
#include "schema/postgres_database.h"
#include "schema/sqlite_file.h"

namespace tessary::demo {
namespace {

// A floating-point number to the 15 significant digits a double holds exactly, as SQLite
// writes one as text: sums of inexact binary amounts (59.76 + 45) read as the decimals they
// stand for (104.76), which an engine summing exact decimals gives too.
std::string NumberText(double value) {
  char buffer[32];
  // %.15g rounds 104.76000000000001 to "104.76"; 32 bytes cover a sign, 15 digits, a point and an
  // exponent.
  std::snprintf(buffer, sizeof buffer, "%.15g", value);
  return buffer;
}

class SqliteDatabase : public Database {
 public:
  explicit SqliteDatabase(const std::filesystem::path& file)
      : file_(SqliteFile::Open(file)), path_(file) {}

  void Exec(std::string_view sql) override { file_.Run(sql); }

  Rows Query(std::string_view sql, std::span<const SqlValue> values) override {
    SqliteStatement statement(file_.get(), sql);
    Rows rows;
    sqlite3_stmt* s = statement.get();
    // Column names come from the prepared statement before any step, so a query that matches no
    // rows still reports its columns.
    for (int c = 0; c < sqlite3_column_count(s); ++c)
      rows.columns.emplace_back(sqlite3_column_name(s, c));
    for (bool row = statement.Query(values); row; row = statement.Next()) {
      auto& out = rows.values.emplace_back();
      for (int c = 0; c < sqlite3_column_count(s); ++c) {
        // NULL becomes nullopt and only floats are reformatted; integers, text and blobs come
        // through the statement's Text.
        switch (sqlite3_column_type(s, c)) {
          case SQLITE_NULL:
            out.emplace_back(std::nullopt);
            break;
          case SQLITE_FLOAT:
            out.emplace_back(NumberText(sqlite3_column_double(s, c)));
            break;
          default:
            out.emplace_back(statement.Text(c));
            break;
        }
      }
    }
    return rows;
  }

  std::unique_ptr<Statement> Prepare(std::string_view sql) override {
    // Prepared holds a statement on file_'s handle, so it must not outlive this database.
    class Prepared : public Statement {
     public:
      Prepared(sqlite3* db, std::string_view sql) : statement_(db, sql) {}
      void Execute(std::span<const SqlValue> values) override { statement_.Execute(values); }

     private:
      SqliteStatement statement_;
    };
    return std::make_unique<Prepared>(file_.get(), sql);
  }

  // IMMEDIATE takes the write lock at BEGIN rather than at the first write.
  void Begin() override { file_.Run("BEGIN IMMEDIATE"); }
  void Commit() override { file_.Run("COMMIT"); }
  // The return code is ignored, so a failed rollback, such as one with no open transaction, raises
  // nothing here.
  void Rollback() override { sqlite3_exec(file_.get(), "ROLLBACK", nullptr, nullptr, nullptr); }
  std::string Describe() const override { return path_.string(); }

 private:
  SqliteFile file_;
  std::filesystem::path path_;
};

using ResultPtr = db::pg::Result;

// Statements executed inside a transaction are sent ahead in libpq's pipeline mode and their
// results read in batches: seeding a large company would otherwise wait for the server once per
// row.
class PostgresSchemaDatabase : public Database {
 public:
  PostgresSchemaDatabase(const std::string& conninfo, const std::string& schema,
                         std::string describe)
      : db_(PostgresDatabase::Connect(conninfo)), describe_(std::move(describe)) {
    // Unqualified table names in later statements resolve inside this schema, quoted as an
    // identifier.
    db_.Exec("SET search_path TO " + QuotePostgresIdentifier(schema));
  }

  void Exec(std::string_view sql) override {
    Drain();
    db_.Exec(sql);
  }

  Rows Query(std::string_view sql, std::span<const SqlValue> values) override {
    Drain();
    std::vector<std::optional<std::string>> texts;
    for (const SqlValue& v : values) texts.emplace_back(v.Text());
    const PostgresDatabase::Result result = db_.Query(sql, texts);
    Rows rows;
    rows.columns = result.columns;
    for (const auto& row : result.rows) {
      auto& out = rows.values.emplace_back(row);
      for (size_t c = 0; c < out.size(); ++c) {
        // Columns flagged as floating are parsed with strtod and reprinted, matching the SQLite
        // path.
        if (result.floating[c] && out[c])
          out[c] = NumberText(std::strtod(out[c]->c_str(), nullptr));
      }
    }
    return rows;
  }

  std::unique_ptr<Statement> Prepare(std::string_view sql) override {
    Drain();
    // The counter gives each prepared statement on this connection a distinct name: demo_1,
    // demo_2, and so on.
    const std::string name = "demo_" + std::to_string(++statements_);
    ResultPtr result(PQprepare(db_.get(), name.c_str(), std::string(sql).c_str(), 0, nullptr));
    Check(result.get(), sql);
    // Prepared keeps a reference to this object, so it must not outlive it.
    return std::make_unique<Prepared>(*this, name, std::string(sql));
  }

  void Begin() override {
    Drain();
    db_.Exec("BEGIN");
    in_transaction_ = true;
  }
  void Commit() override {
    Drain();
    // Drain runs before the flag clears, so a pending failure throws with the transaction still
    // marked open, ready for Rollback.
    in_transaction_ = false;
    db_.Exec("COMMIT");
  }
  void Rollback() override {
    try {
      Drain();
    } catch (const Exception&) {
      // The rollback below ends the failed transaction.
    }
    in_transaction_ = false;
    db_.Exec("ROLLBACK");
  }
  std::string Describe() const override { return describe_; }

 private:
  class Prepared : public Statement {
   public:
    Prepared(PostgresSchemaDatabase& db, std::string name, std::string sql)
        : db_(db), name_(std::move(name)), sql_(std::move(sql)) {}
    void Execute(std::span<const SqlValue> values) override { db_.Send(name_, sql_, values); }

   private:
    PostgresSchemaDatabase& db_;
    std::string name_, sql_;
  };

  // At most this many results queue up before Send drains them.
  static constexpr int kBatch = 256;

  // Only COMMAND_OK and TUPLES_OK pass; any other status throws with the statement text.
  void Check(PGresult* result, std::string_view sql) const {
    const ExecStatusType status = PQresultStatus(result);
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return;
    throw Exception("PostgreSQL: " + std::string(PQresultErrorMessage(result)) + " in \"" +
                    std::string(sql) + "\"");
  }

  void Send(const std::string& name, const std::string& sql, std::span<const SqlValue> values) {
    std::vector<std::string> texts;
    for (const SqlValue& v : values) texts.push_back(v.Text());
    std::vector<const char*> params;
    for (const std::string& t : texts) params.push_back(t.c_str());
    // Outside a transaction each execution is synchronous and checked at once.
    if (!in_transaction_) {
      ResultPtr result(PQexecPrepared(db_.get(), name.c_str(), static_cast<int>(params.size()),
                                      params.data(), nullptr, nullptr, 0));
      Check(result.get(), sql);
      return;
    }
    // The pipeline is entered on the first send after a Drain, which had left it.
    if (PQpipelineStatus(db_.get()) == PQ_PIPELINE_OFF && PQenterPipelineMode(db_.get()) != 1) {
      throw Exception("PostgreSQL: cannot enter pipeline mode: " +
                      std::string(PQerrorMessage(db_.get())));
    }
    if (PQsendQueryPrepared(db_.get(), name.c_str(), static_cast<int>(params.size()), params.data(),
                            nullptr, nullptr, 0) != 1) {
      throw Exception("PostgreSQL: " + std::string(PQerrorMessage(db_.get())) + " in \"" + sql +
                      "\"");
    }
    // Recorded in send order so that Drain can name a failing statement by its index.
    pending_.push_back(sql);
    if (static_cast<int>(pending_.size()) >= kBatch) Drain();
  }

  // Reads the results of the statements sent ahead and leaves pipeline mode; raises for the
  // first that failed.
  void Drain() {
    if (PQpipelineStatus(db_.get()) == PQ_PIPELINE_OFF) return;
    if (PQpipelineSync(db_.get()) != 1) {
      throw Exception("PostgreSQL: " + std::string(PQerrorMessage(db_.get())));
    }
    std::string error;
    // i counts the null results that close each statement's results, so it indexes pending_. If
    // the second statement fails, the first one's result and null arrive (i becomes 1), then the
    // error arrives while i is 1, naming pending_[1].
    for (size_t i = 0;;) {
      ResultPtr result(PQgetResult(db_.get()));
      if (!result) {
        ++i;  // the end of one statement's results
        continue;
      }
      const ExecStatusType status = PQresultStatus(result.get());
      if (status == PGRES_PIPELINE_SYNC) break;
      // After the first failure the server marks later statements PIPELINE_ABORTED; these are
      // skipped and only the first error is kept. The loop still reads on to the sync result so
      // the connection is back in step.
      if (error.empty() && status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK &&
          status != PGRES_PIPELINE_ABORTED) {
        error = std::string(PQresultErrorMessage(result.get())) + " in \"" +
                (i < pending_.size() ? pending_[i] : std::string("?")) + "\"";
      }
    }
    pending_.clear();
    // Pipeline mode is left before throwing, so a following Rollback runs on an ordinary
    // connection.
    PQexitPipelineMode(db_.get());
    if (!error.empty()) throw Exception("PostgreSQL: " + error);
  }

  PostgresDatabase db_;
  std::string describe_;
  // Set between Begin and Commit or Rollback; it decides whether Send pipelines.
  bool in_transaction_ = false;
  int statements_ = 0;
  std::vector<std::string> pending_;  // statements sent ahead, for messages
};

}  // namespace

int64_t Database::QueryInt(std::string_view sql, std::initializer_list<SqlValue> values) {
  const Rows rows = Query(sql, values);
  // A query with no rows, no columns or a NULL first value returns 0. For example, max(id) over an
  // empty table yields NULL, so the result is 0. Text that is not numeric makes stoll throw.
  if (rows.values.empty() || rows.values[0].empty() || !rows.values[0][0]) return 0;
  return std::stoll(*rows.values[0][0]);
}

std::unique_ptr<Database> OpenSqliteDatabase(const std::filesystem::path& file) {
  return std::make_unique<SqliteDatabase>(file);
}

std::unique_ptr<Database> OpenPostgresDatabase(const std::string& conninfo,
                                               const std::string& schema,
                                               const std::string& describe) {
  return std::make_unique<PostgresSchemaDatabase>(conninfo, schema, describe);
}

}  // namespace tessary::demo
