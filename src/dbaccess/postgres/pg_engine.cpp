#include "dbaccess/postgres/pg_engine.h"

#include <libpq-fe.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string_view>

#include "dbaccess/postgres/pg_connection.h"
#include "dbaccess/sql_lexer.h"
#include "platform/ascii.h"

namespace tessary::db {
namespace {

using pg::Result;

// Statements sent ahead before they are synced all the same: the server's answers to them wait
// unread meanwhile, and a pipeline that keeps sending while the server cannot write would stall.
constexpr size_t kMaxAhead = 256;

// PostgreSQL's type numbers of the columns the system reads.
FieldType FieldTypeOfOid(Oid type) {
  switch (type) {
    case 16:  // bool
    case 21:  // int2
      return FieldType::kSmallInt;
    case 23:  // int4
    case 26:  // oid
      return FieldType::kInteger;
    case 20:  // int8
      return FieldType::kLargeInt;
    case 700:   // float4
    case 701:   // float8
    case 1700:  // numeric
    case 790:   // money
      return FieldType::kFloat;
    case 1082:  // date
    case 1083:  // time
    case 1114:  // timestamp
    case 1184:  // timestamptz
      return FieldType::kDateTime;
    case 17:  // bytea
      return FieldType::kBlob;
    default:
      return FieldType::kString;
  }
}

// The statement with its "?" markers (outside literals, quoted names and comments) as libpq's
// $1, $2, ...; count is the number of markers.
std::string DollarMarkers(const std::string& sql, int& count) {
  std::string out;
  out.reserve(sql.size() + 16);
  count = 0;
  for (const Token& token : Tokenize(sql, 65001)) {
    if (token.kind == TokenKind::kSymbol && token.text == "?") {
      out += "$" + std::to_string(++count);
    } else {
      out += token.text;
    }
  }
  return out;
}

// One failure among the results of a flight.
struct Failure {
  std::string message;
  std::vector<EngineError::SubError> errors;
  bool duplicate = false;
  bool lock_timeout = false;
};

Failure FailureOf(const PGresult* result, PGconn* conn) {
  Failure f;
  const char* state = result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  const char* primary =
      result != nullptr ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  const std::string sqlstate = state != nullptr ? state : "";
  f.message = primary != nullptr ? primary
              : result != nullptr && *PQresultErrorMessage(result) != '\0'
                  ? pg::TrimMessage(PQresultErrorMessage(result))
                  : pg::TrimMessage(PQerrorMessage(conn));
  if (const char* detail =
          result != nullptr ? PQresultErrorField(result, PG_DIAG_MESSAGE_DETAIL) : nullptr) {
    f.message += " (" + std::string(detail) + ")";
  }
  if (f.message.empty()) f.message = "the connection to the PostgreSQL server was lost";
  f.errors.push_back({0, (sqlstate.empty() ? std::string("08006") : sqlstate) + ": " + f.message});
  f.duplicate = sqlstate == "23505";
  f.lock_timeout = sqlstate == "55P03";
  return f;
}

[[noreturn]] void Raise(Failure f, const TextCodec& codec, std::string_view label) {
  std::string message = codec.FromDatabase(f.message);
  for (auto& e : f.errors) e.message = codec.FromDatabase(e.message);
  if (!label.empty()) message = std::string(label) + ": " + message;
  if (f.lock_timeout && !f.duplicate) throw LockTimeoutError(message, std::move(f.errors));
  ThrowDatabaseError(message, std::move(f.errors), f.duplicate);
}

// A result read as few rows at a time: one at a time it is never held twice, once as libpq's and
// once packed, but each row then costs a result of its own.
constexpr size_t kLargeResult = 256;

// What is kept of a statement's results between its executions.
struct Shape {
  std::vector<Oid> types;  // of the columns, as last described
  std::vector<ColumnInfo> columns;
  bool large = true;  // its last result was large (or none was read yet): read it a row at a time
};

// Where the rows of a read go, and what its statement kept of its last result (nullptr: nothing).
struct Target {
  ResultSet* result = nullptr;
  Shape* shape = nullptr;
};

// The connection and what is in flight on it; the engine and its statements share it.
class Session {
 public:
  Session(pg::Connection conn, std::shared_ptr<TextCodec> codec)
      : conn_(std::move(conn)), codec_(std::move(codec)) {
    if (PQenterPipelineMode(get()) != 1) {
      throw DatabaseError("cannot use libpq's pipeline mode: " + conn_.ErrorMessage());
    }
  }
  PGconn* get() const { return conn_.get(); }
  const TextCodec& codec() const { return *codec_; }

  std::string NewName() { return "tessary_" + std::to_string(++names_); }

  // A statement name no longer used: deallocated with the next flight (if the server has it).
  void Forget(std::string name) { unused_.push_back(std::move(name)); }

  // Sends a prepared statement with its values (or, without name, the text sql without values),
  // after the deallocations that wait; nothing is read until the flight is synced.
  void Send(const std::string& name, const std::string& sql, int count, const char* const* values,
            const int* lengths) {
    SendUnused();
    const int sent =
        name.empty()
            ? PQsendQueryParams(get(), sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0)
            : PQsendQueryPrepared(get(), name.c_str(), count, values, lengths, nullptr, 0);
    if (sent != 1) Lost();
  }

  // The statement just sent is synced later; its failure is raised as "label: message", its
  // rows (of a read) stored in the target's result.
  void Ahead(std::string label, bool no_row_means_duplicate, Target target) {
    Gather({std::move(label), no_row_means_duplicate, false, target, {}});
  }

  // The read just sent is synced later; its failure is not raised but leaves the target's
  // result without columns.
  void AheadOptional(Target target) { Gather({"", false, true, target, {}}); }

  // Syncs the flight: reads the results of the statements sent ahead, then those of the one
  // just sent (rows into result when given). Raises the first failure: that of a statement
  // sent ahead (named) before the statement's own. Returns the rows the statement changed.
  int64_t Finish(Target target) {
    Sync();
    std::optional<std::pair<Failure, std::string>> failure = ReadAhead();
    int64_t changed = 0;
    std::optional<Failure> own = ReadRows(target, changed);
    ReadSync();
    Check(std::move(failure));
    if (own) Raise(std::move(*own), *codec_, "");
    return changed;
  }

  // Syncs what was sent ahead and reads it; ignore: their failures do not count (the
  // transaction is rolled back anyway).
  void Drain(bool ignore) {
    if (ahead_.empty()) return;
    Sync();
    auto failure = ReadAhead();
    ReadSync();
    if (!ignore) Check(std::move(failure));
  }

  // Sends the preparation of sql under name ahead of the statement's run, in the same flight
  // (not in one of its own). Its failure (a statement the server cannot parse) is raised as the
  // server's message alone, where the flight is synced; the name is then prepared again at its
  // next run. optional: its failure is not raised (a read whose failure is not raised follows).
  void Prepare(const std::string& name, const std::string& sql, bool optional = false) {
    SendUnused();
    if (PQsendPrepare(get(), name.c_str(), sql.c_str(), 0, nullptr) != 1) Lost();
    ahead_.push_back({"", false, optional, {}, name});
    prepared_[name] = false;
  }

  // Whether the server has the name prepared or its preparation is on its way.
  bool Known(const std::string& name) const { return prepared_.contains(name); }

 private:
  struct AheadStatement {
    std::string label;
    bool no_row_means_duplicate = false;
    bool may_fail = false;  // its failure changes nothing the caller sees (a deallocation)
    Target target;
    std::string prepares;  // the name a Parse prepares, else empty
  };

  void Gather(AheadStatement statement) {
    ahead_.push_back(std::move(statement));
    if (ahead_.size() >= kMaxAhead) {
      Sync();
      auto failure = ReadAhead();
      ReadSync();
      Check(std::move(failure));
    }
  }

  [[noreturn]] void Lost() const {
    throw DatabaseError("cannot send the statement to the PostgreSQL server " + conn_.Address() +
                        ": " + codec_->FromDatabase(conn_.ErrorMessage()));
  }

  void Sync() {
    if (PQpipelineSync(get()) != 1) Lost();
  }

  void SendUnused() {
    // Never while sent-ahead statements wait: a failure among them would skip the deallocation.
    if (unused_.empty() || !ahead_.empty()) return;
    for (const std::string& name : unused_) {
      // Only a name the server has: a failed DEALLOCATE would skip the rest of the flight.
      const auto state = prepared_.find(name);
      const bool held = state != prepared_.end() && state->second;
      if (state != prepared_.end()) prepared_.erase(state);
      if (!held) continue;
      const std::string sql = "DEALLOCATE " + name;
      if (PQsendQueryParams(get(), sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0) != 1) {
        Lost();
      }
      ahead_.push_back({"", false, true, {}, {}});
    }
    unused_.clear();
  }

  void Check(std::optional<std::pair<Failure, std::string>> failure) {
    if (failure) Raise(std::move(failure->first), *codec_, failure->second);
  }

  // The results of the statements sent ahead; the first failure and the label of its statement.
  std::optional<std::pair<Failure, std::string>> ReadAhead() {
    std::optional<std::pair<Failure, std::string>> failure;
    bool failed = false;  // the server skips what follows a failure in the flight
    for (const AheadStatement& statement : ahead_) {
      int64_t changed = 0;
      std::optional<Failure> f = ReadRows(statement.target, changed);
      failed = failed || f;
      if (!statement.prepares.empty()) Prepared(statement.prepares, !failed);
      if (statement.may_fail) continue;
      if (!failure && !f && statement.no_row_means_duplicate && changed == 0) {
        failure.emplace(Failure{"the row was not inserted: a row with the same key exists already",
                                {},
                                true,
                                false},
                        statement.label);
      }
      if (!failure && f) failure.emplace(std::move(*f), statement.label);
    }
    ahead_.clear();
    return failure;
  }

  // The results of one statement, its rows into the target's result when given: one at a time
  // unless the statement's last result was small.
  std::optional<Failure> ReadRows(Target target, int64_t& changed) {
    if (target.result == nullptr) return ReadOne(target, changed);
    if (target.shape == nullptr || target.shape->large) PQsetSingleRowMode(get());
    std::optional<Failure> failure = ReadOne(target, changed);
    if (failure) {
      target.result->columns.clear();  // a read that failed has no result, not part of one
    } else {
      InferUnknownTypes(*target.result);
      if (target.shape != nullptr) target.shape->large = target.result->rows.size() >= kLargeResult;
    }
    return failure;
  }

  // The results of one statement up to its end; its failure, if any. A statement skipped
  // because an earlier one of the flight failed counts as no failure of its own.
  std::optional<Failure> ReadOne(Target target, int64_t& changed) {
    ResultSet* result = target.result;
    std::optional<Failure> failure;
    bool described = false;
    bool any = false;
    while (true) {
      Result r(PQgetResult(get()));
      if (!r) break;
      any = true;
      switch (PQresultStatus(r.get())) {
        case PGRES_SINGLE_TUPLE:
        case PGRES_TUPLES_OK:
          if (result != nullptr && !failure) {
            if (!described) {
              Describe(r.get(), *result, target.shape);
              described = true;
            }
            AddRows(r.get(), *result);
          }
          break;
        case PGRES_COMMAND_OK: {
          const char* tuples = PQcmdTuples(r.get());
          int64_t n = 0;
          std::from_chars(tuples, tuples + std::strlen(tuples), n);
          changed += n;
          break;
        }
        case PGRES_PIPELINE_ABORTED:
          break;
        case PGRES_PIPELINE_SYNC:
          // Only after a lost connection: a statement's results ended without their end.
          if (!failure) failure = FailureOf(nullptr, get());
          return failure;
        default:
          if (!failure) failure = FailureOf(r.get(), get());
          if (result != nullptr) result->rows.clear();
          break;
      }
    }
    if (!any && !failure && PQstatus(get()) == CONNECTION_BAD) failure = FailureOf(nullptr, get());
    return failure;
  }

  void Prepared(const std::string& name, bool done) {
    if (done) {
      prepared_[name] = true;
    } else {
      prepared_.erase(name);  // run without a name next time, and prepared again
    }
  }

  void ReadSync() {
    Result r(PQgetResult(get()));
    if (PQstatus(get()) == CONNECTION_BAD) {
      throw DatabaseError("lost the connection to the PostgreSQL server " + conn_.Address() + ": " +
                          codec_->FromDatabase(conn_.ErrorMessage()));
    }
    if (!r || PQresultStatus(r.get()) != PGRES_PIPELINE_SYNC) {
      throw DatabaseError("the PostgreSQL server " + conn_.Address() +
                          " answered out of turn: " + codec_->FromDatabase(conn_.ErrorMessage()));
    }
  }

  // The columns of a result; a statement's columns are named as last time when their types are
  // the same (a prepared statement's names do not change).
  void Describe(const PGresult* r, ResultSet& result, Shape* shape) {
    result.rows.clear();
    const auto n = static_cast<size_t>(PQnfields(r));
    types_.resize(n);
    for (size_t c = 0; c < n; ++c) types_[c] = PQftype(r, static_cast<int>(c));
    if (shape != nullptr && shape->types == types_) {
      result.columns = shape->columns;
      return;
    }
    result.columns.clear();
    for (size_t c = 0; c < n; ++c) {
      // Unquoted names and aliases come folded to lower case; the system writes them in upper.
      result.columns.push_back({codec_->FromDatabase(UpperAscii(PQfname(r, static_cast<int>(c)))),
                                FieldTypeOfOid(types_[c])});
    }
    if (shape != nullptr) {
      shape->types = types_;
      shape->columns = result.columns;
    }
  }

  void AddRows(const PGresult* r, ResultSet& result) {
    const int rows = PQntuples(r);
    const int columns = static_cast<int>(types_.size());
    RowStore& out = result.rows;
    for (int row = 0; row < rows; ++row) {
      for (int c = 0; c < columns; ++c) {
        if (PQgetisnull(r, row, c)) {
          out.AddNull();
          continue;
        }
        const char* text = PQgetvalue(r, row, c);
        const std::string_view value(text, static_cast<size_t>(PQgetlength(r, row, c)));
        AddValue(types_[static_cast<size_t>(c)], value, out);
      }
      out.EndRow();
    }
  }

  void AddValue(Oid type, std::string_view value, RowStore& out) {
    const char* begin = value.data();
    const char* end = begin + value.size();
    switch (type) {
      case 16:
        out.AddInteger(value == "t" ? 1 : 0);
        return;
      case 20:
      case 21:
      case 23:
      case 26: {
        int64_t v = 0;
        if (const auto r = std::from_chars(begin, end, v); r.ec == std::errc() && r.ptr == end) {
          type == 20 ? out.AddLargeInteger(v) : out.AddInteger(v);
          return;
        }
        break;
      }
      case 700:
      case 701:
      case 1700: {
        double v = 0;
        if (const auto r = std::from_chars(begin, end, v); r.ec == std::errc() && r.ptr == end) {
          out.AddDouble(v);
          return;
        }
        break;
      }
      case 1082:
      case 1083:
      case 1114:
      case 1184:
        out.AddDateText(value);
        return;
      case 17: {
        size_t length = 0;
        unsigned char* bytes =
            PQunescapeBytea(reinterpret_cast<const unsigned char*>(begin), &length);
        if (bytes == nullptr) throw DatabaseError("cannot read a binary value: out of memory");
        out.AddText(std::string_view(reinterpret_cast<const char*>(bytes), length));
        PQfreemem(bytes);
        return;
      }
      default:
        break;
    }
    out.AddText(codec_->Unchanged(value) ? value : codec_->FromDatabaseKept(value));
  }

  pg::Connection conn_;
  std::shared_ptr<TextCodec> codec_;
  std::vector<AheadStatement> ahead_;
  std::vector<std::string> unused_;
  // Statement names the server has prepared (true) or whose preparation is in flight (false).
  std::map<std::string, bool> prepared_;
  std::vector<Oid> types_;  // of the columns being read
  int64_t names_ = 0;
};

// A statement's values as libpq's texts; nullptr for NULL.
class Values {
 public:
  Values(std::span<const Variant* const> params, int count, const TextCodec& codec) {
    texts_.resize(static_cast<size_t>(count));
    pointers_.resize(static_cast<size_t>(count));
    lengths_.resize(static_cast<size_t>(count));
    for (int p = 0; p < count; ++p) {
      const auto i = static_cast<size_t>(p);
      const Variant& v = *params[i];
      std::string& text = texts_[i];
      switch (v.Type()) {
        case VarType::kEmpty:
        case VarType::kNull:
          pointers_[i] = nullptr;
          continue;
        case VarType::kSmallInt:
        case VarType::kInteger:
        case VarType::kByte:
        case VarType::kInt64:
        case VarType::kBoolean: {
          const int64_t value = v.Type() == VarType::kBoolean ? (v.ToBool() ? 1 : 0) : v.ToInt64();
          text = std::to_string(value);
          break;
        }
        case VarType::kSingle:
        case VarType::kDouble:
        case VarType::kCurrency: {
          // The shortest text that reads back as the same number: PostgreSQL keeps amounts as
          // exact decimals (707.01, not 707.00999999999999).
          char digits[32];
          text.assign(digits, std::to_chars(digits, digits + sizeof digits, v.ToDouble()).ptr);
          break;
        }
        case VarType::kDate:
          text = DateParamText(v.ToDate(), Dialect::kPostgres);
          break;
        case VarType::kString:
          text = codec.ToDatabase(StoredText(v.Text(), Dialect::kPostgres));
          // PostgreSQL's texts cannot hold the zero byte.
          if (text.find('\0') != std::string::npos) {
            throw DatabaseError("parameter " + std::to_string(p + 1) +
                                ": a text holding the character 0 cannot be stored");
          }
          break;
        default:
          throw UnbindableValue(p + 1, v);
      }
      pointers_[i] = text.c_str();
      lengths_[i] = static_cast<int>(text.size());
    }
  }
  const char* const* pointers() const { return pointers_.data(); }
  const int* lengths() const { return lengths_.data(); }

 private:
  std::vector<std::string> texts_;
  std::vector<const char*> pointers_;
  std::vector<int> lengths_;
};

// A statement is prepared under its name in the flight of its first run, never in a flight of
// its own.
class PgStatement : public Statement {
 public:
  PgStatement(std::shared_ptr<Session> session, std::string name, std::string text, int params)
      : session_(std::move(session)),
        name_(std::move(name)),
        text_(std::move(text)),
        params_(params) {}
  ~PgStatement() override { session_->Forget(std::move(name_)); }

  int ParamCount() const override { return params_; }

  int64_t Execute(std::span<const Variant* const> params, ResultSet* result) override {
    const Values values(params, params_, session_->codec());
    if (!session_->Known(name_)) session_->Prepare(name_, text_);
    session_->Send(name_, "", params_, values.pointers(), values.lengths());
    return session_->Finish({result, &shape_});
  }

  bool Defer(std::span<const Variant* const> params, std::string_view label,
             ResultSet* result) override {
    const Values values(params, params_, session_->codec());
    if (!session_->Known(name_)) session_->Prepare(name_, text_);
    session_->Send(name_, "", params_, values.pointers(), values.lengths());
    session_->Ahead(std::string(label), NoRowMeansDuplicate(), {result, &shape_});
    return true;
  }
  // Sends the read with values, its failure not raised but leaving result without columns
  // (Session::AheadOptional); prepared first where it is not.
  void SendOptional(const Values& values, ResultSet& result) {
    if (!session_->Known(name_)) session_->Prepare(name_, text_, true);
    session_->Send(name_, "", params_, values.pointers(), values.lengths());
    session_->AheadOptional({&result, &shape_});
  }

 private:
  std::shared_ptr<Session> session_;
  std::string name_;
  std::string text_;  // with $1, $2, ... for the markers
  int params_ = 0;
  Shape shape_;
};

class PgEngine : public Engine {
 public:
  PgEngine(EngineSetup setup, pg::Connection conn) : Engine(setup, true) {
    session_ = std::make_shared<Session>(std::move(conn), codec_);
  }

  // A command without values sent with the next flight; its failure is raised as
  // "label: <the server's message>".
  void SendAhead(const std::string& sql, std::string label) {
    session_->Send("", sql, 0, nullptr, nullptr);
    session_->Ahead(std::move(label), false, {});
  }

  void BeginWork() override { Command("BEGIN", true); }
  void CommitWork() override { Command("COMMIT", false); }
  void RollbackWork() override {
    // What was sent ahead is read first in a flight of its own: a failure among it would
    // otherwise skip the rollback with it.
    session_->Drain(true);
    Command("ROLLBACK", false);
  }
  void AbandonFlight() override { session_->Drain(true); }

  bool CommitWorkAndRead(Statement& read, std::span<const Variant* const> params,
                         ResultSet& result) override {
    // The statements are this engine's own. Its values are made first: nothing may fail between
    // sending the commit and reading its outcome.
    auto& statement = static_cast<PgStatement&>(read);
    const Values values(params, statement.ParamCount(), session_->codec());
    session_->Send("", "COMMIT", 0, nullptr, nullptr);
    session_->Ahead("", false, {});
    statement.SendOptional(values, result);
    session_->Drain(false);
    return true;
  }

 protected:
  std::unique_ptr<Statement> CompileText(const std::string& sql) override {
    int count = 0;
    const std::string text = DollarMarkers(sql, count);
    return std::make_unique<PgStatement>(session_, session_->NewName(), text, count);
  }

  void AttachFile(const std::string&, const std::filesystem::path&) override {
    throw DatabaseError("a PostgreSQL connection attaches no database files");
  }

 private:
  // A command without values; ahead: sent with the next flight.
  void Command(const std::string& sql, bool ahead) {
    session_->Send("", sql, 0, nullptr, nullptr);
    if (ahead) {
      session_->Ahead(sql, false, {});
    } else {
      session_->Finish({});
    }
  }

  std::shared_ptr<Session> session_;
};

}  // namespace

std::unique_ptr<Engine> OpenPostgresEngine(
    EngineSetup setup, std::vector<std::pair<std::string, std::string>> parameters) {
  std::optional<pg::Connection> conn;
  try {
    conn.emplace(pg::Connection::Open(std::move(parameters)));
  } catch (const Exception& e) {
    throw DatabaseError(e.what());
  }
  // A statement waits for another connection's row locks no longer than the busy timeout (0
  // would mean no limit to PostgreSQL); Engine::Execute tries one that could not get them again.
  // Sent with the first statement's flight (the catalog reads that follow the opening), not in
  // a round trip of its own; its failure is raised there.
  const std::string set =
      "SET lock_timeout = " + std::to_string(std::max(1, setup.busy_timeout_ms));
  auto engine = std::make_unique<PgEngine>(std::move(setup), std::move(*conn));
  engine->SendAhead(set, "cannot set the lock timeout: " + set);
  return engine;
}

}  // namespace tessary::db
