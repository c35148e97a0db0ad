/*
 * Runs statements through an Engine behind a connection and query pair. The connection owns the
 * engine session and keeps two lists: every query registered with it, and those whose result is
 * currently installed. A query keeps its statement as lines, rebuilds the text and its parameter
 * list on every edit, compiles the text once per session, and before each run binds pointers to
 * the parameter values. A result is held as rows with a cursor; column values are decoded only
 * when read and cached until the cursor moves. Connection strings are split into name and value
 * pairs, where the last value of a name wins.
 */
#include "dbaccess/vlado.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <exception>
#include <utility>

#include "dbaccess/engine.h"
#include "dbaccess/sql_lexer.h"
#include "platform/ascii.h"
#include "platform/codepage.h"
#include "platform/registry_file.h"

namespace tessary::db {
namespace {

// FNV-1a of the name with ASCII letters folded: names compare without case, and only ASCII
// letters have one.
size_t HashNoCase(std::string_view name) {
  uint64_t hash = 14695981039346656037ULL;
  // The 64-bit hash is narrowed to size_t; only its low bits pick a slot (see IndexColumnNames).
  for (char c : name) hash = (hash ^ static_cast<unsigned char>(LowerAscii(c))) * 1099511628211ULL;
  return static_cast<size_t>(hash);
}

}  // namespace

// ---- Field -----------------------------------------------------------------------------------

const Variant& Field::Value() const { return query_->CurrentValue(index_); }
// Each getter below reads a null value as an empty text, 0.0, 0 or a default DateTime, so through
// these callers cannot tell null from such a value.
std::string Field::AsString() const {
  const Variant& v = Value();
  return v.IsNull() ? std::string() : v.ToText();
}
double Field::AsFloat() const {
  const Variant& v = Value();
  return v.IsNull() ? 0.0 : v.ToDouble();
}
int64_t Field::AsInteger() const {
  const Variant& v = Value();
  return v.IsNull() ? 0 : v.ToInt64();
}
DateTime Field::AsDateTime() const {
  const Variant& v = Value();
  return v.IsNull() ? DateTime{} : v.ToDate();
}

// ---- TVlADOConnection ------------------------------------------------------------------------

TVlADOConnection::TVlADOConnection() : code_page_(SystemCodePage()) {}

TVlADOConnection::~TVlADOConnection() {
  // Close drops every compiled statement first; clearing each query's back pointer then keeps its
  // destructor and SetConnection from calling into the destroyed connection.
  Close();
  for (TVlADOQuery* q : queries_) q->connection_ = nullptr;
}

void TVlADOConnection::SetConnectionString(std::string_view text) {
  connection_string_ = std::string(text);
}

void TVlADOConnection::SetCodePage(int code_page) {
  // While not open, only the stored code page changes, and Open passes it to OpenEngine.
  if (code_page == code_page_) return;
  code_page_ = code_page;
  if (!engine_) return;
  // Statements were compiled from texts in the old code page.
  for (TVlADOQuery* q : queries_) q->DropStatement();
  engine_->SetCodePage(code_page);
}

void TVlADOConnection::Open() {
  // Calling Open again keeps the current session instead of opening a second one.
  if (engine_) return;
  engine_ = OpenEngine(connection_string_, code_page_, SystemRegistry());
}

void TVlADOConnection::Close() {
  // Compiled statements belong to the session being closed.
  for (TVlADOQuery* q : queries_) q->DropStatement();
  engine_.reset();
}

bool TVlADOConnection::Connected() const { return engine_ != nullptr; }

void TVlADOConnection::StartTransaction() { engine().StartTransaction(); }
void TVlADOConnection::Commit() { engine().Commit(); }
void TVlADOConnection::Rollback() { engine().Rollback(); }
// Answers false when not open instead of raising, unlike StartTransaction, Commit and Rollback,
// which go through engine().
bool TVlADOConnection::InTransaction() const { return engine_ && engine_->InTransaction(); }

TextLoss TVlADOConnection::LostTexts() const { return engine_ ? engine_->LostTexts() : TextLoss{}; }

// Counts only queries with an installed result (open_), not every registered one.
int TVlADOConnection::DataSetCount() const { return static_cast<int>(open_.size()); }

TVlADOQuery& TVlADOConnection::DataSet(int index) const {
  if (index < 0 || index >= DataSetCount()) {
    throw DatabaseError("data set index " + std::to_string(index) + " out of range 0.." +
                        std::to_string(DataSetCount() - 1));
  }
  return *open_[static_cast<size_t>(index)];
}

Engine& TVlADOConnection::engine() const {
  // Each engine call made through this raises the same error while the connection is closed.
  if (!engine_) throw DatabaseError("the database connection is not open");
  return *engine_;
}

void TVlADOConnection::Register(TVlADOQuery* q) { queries_.push_back(q); }

void TVlADOConnection::Unregister(TVlADOQuery* q) {
  std::erase(queries_, q);
  // Also leaving the open list keeps DataSet from returning a query that is being destroyed.
  Detach(q);
}

void TVlADOConnection::Attach(TVlADOQuery* q) {
  // A query appears at most once, since Install calls Attach each time a result is installed.
  if (std::find(open_.begin(), open_.end(), q) == open_.end()) open_.push_back(q);
}

void TVlADOConnection::Detach(TVlADOQuery* q) { std::erase(open_, q); }

// ---- TVlADOQuery -----------------------------------------------------------------------------

TVlADOQuery::TVlADOQuery(std::string name, TVlADOConnection* connection) : name_(std::move(name)) {
  SetConnection(connection);
}

TVlADOQuery::~TVlADOQuery() {
  if (connection_ != nullptr) connection_->Unregister(this);
}

// A new connection closes the result and discards the compiled statement, which belongs to the old
// engine's session.
void TVlADOQuery::SetConnection(TVlADOConnection* connection) {
  if (connection == connection_) return;
  Close();
  statement_.reset();
  if (connection_ != nullptr) connection_->Unregister(this);
  connection_ = connection;
  if (connection_ != nullptr) connection_->Register(this);
}

void TVlADOQuery::ClearSQL() {
  lines_.clear();
  TextChanged();
}

void TVlADOQuery::AddSQL(std::string_view line) {
  lines_.emplace_back(line);
  TextChanged();
}

const std::string& TVlADOQuery::SQLLine(int index) const {
  if (index < 0 || index >= SQLLineCount()) {
    throw DatabaseError(name_ + ": statement line " + std::to_string(index) + " does not exist");
  }
  return lines_[static_cast<size_t>(index)];
}

void TVlADOQuery::SetSQLLine(int index, std::string_view line) {
  // Raises for an index outside 0..count-1 before anything is written.
  SQLLine(index);  // range check
  lines_[static_cast<size_t>(index)] = std::string(line);
  TextChanged();
}

// Splits at CRLF, CR or LF, with CRLF taken as one break: "a\r\n\nb" gives "a", "" and "b". A
// final break adds no empty line, and an empty text gives no lines, which Bind reports as no
// statement.
void TVlADOQuery::SetSQLText(std::string_view text) {
  lines_.clear();
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines_.emplace_back(text.substr(start));
      break;
    }
    lines_.emplace_back(text.substr(start, end - start));
    start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  TextChanged();
}

// Each edit closes the result and forgets the prepared flag and the compiled statement, then
// rebuilds text_ with every line ended by CRLF.
void TVlADOQuery::TextChanged() {
  Close();
  UnPrepare();
  DropStatement();
  text_.clear();
  for (const std::string& line : lines_) text_ += line + "\r\n";
  const int code_page = connection_ != nullptr ? connection_->CodePage() : SystemCodePage();
  std::vector<TParam> params;
  // A value and its assigned flag carry over only when the parameter at the same position has
  // exactly the same name: renaming :A to :B at position 0, or inserting a placeholder before it,
  // loses the old value.
  for (std::string& name : PlaceholderNames(text_, code_page)) {
    TParam& p = params.emplace_back();
    p.name_ = std::move(name);
    const size_t i = params.size() - 1;
    if (i < params_.size() && params_[i].name_ == p.name_) {
      p.value_ = std::move(params_[i].value_);
      p.assigned_ = params_[i].assigned_;
    }
  }
  params_ = std::move(params);
}

TParam& TVlADOQuery::GetParam(int index) {
  if (index < 0 || index >= GetParamsCount()) {
    throw DatabaseError(name_ + ": parameter index " + std::to_string(index) + " out of range");
  }
  return params_[static_cast<size_t>(index)];
}

TParam& TVlADOQuery::ParamByName(std::string_view name) {
  for (TParam& p : params_) {
    // ASCII letters compare without case, and with repeated names the first one is returned.
    if (SameAscii(p.name_, name)) return p;
  }
  throw DatabaseError("Parameter '" + std::string(name) + "' not found");
}

// Only a flag: Bind compiles the text whether the query is prepared or not.
void TVlADOQuery::Prepare() { prepared_ = true; }

void TVlADOQuery::UnPrepare() { prepared_ = false; }

Engine& TVlADOQuery::RequireEngine(std::string_view what) const {
  if (connection_ == nullptr) {
    throw DatabaseError(name_ + ": cannot " + std::string(what) + " without a connection");
  }
  return connection_->engine();
}

// Raises when every line is blank or there are no lines, compiles on first use, and requires the
// engine's parameter count to match the placeholders PlaceholderNames found.
Statement& TVlADOQuery::Bind(Engine& engine) {
  if (std::all_of(lines_.begin(), lines_.end(),
                  [](const std::string& l) { return TrimBlanks(l).empty(); })) {
    throw DatabaseError(name_ + ": no statement to run");
  }
  // Kept also when not prepared: the engine's cache would give the same statement back, only
  // after a look-up of the whole text.
  if (!statement_) statement_ = engine.Compile(text_);
  Statement& statement = *statement_;
  if (statement.ParamCount() != GetParamsCount()) {
    throw DatabaseError(name_ + ": the database sees " + std::to_string(statement.ParamCount()) +
                        " parameters in the statement, the query " +
                        std::to_string(GetParamsCount()));
  }
  // The values stay in the parameters: the engine binds them from there.
  std::vector<const Variant*>& values = param_values_;
  values.clear();
  for (const TParam& p : params_) {
    const TParam* source = &p;
    // A parameter left unassigned takes the value of the first assigned one with the same name
    // (ASCII case ignored), so assigning one :A covers each :A in the text. The pointers stay
    // valid until TextChanged replaces params_.
    if (!p.assigned_) {
      const auto named = std::find_if(params_.begin(), params_.end(), [&](const TParam& other) {
        return other.assigned_ && SameAscii(other.name_, p.name_);
      });
      if (named != params_.end()) source = &*named;
    }
    values.push_back(&source->value_);
  }
  return statement;
}

int64_t TVlADOQuery::Run(ResultSet* result, bool ahead) {
  Engine& engine = RequireEngine("run a statement");
  Bind(engine);
  // The local reference keeps the statement alive for the whole call even if statement_ is reset
  // while it runs.
  const std::shared_ptr<Statement> statement = statement_;
  if (ahead) {
    // Sent ahead, the statement gives no count here, so 0 is returned.
    engine.ExecuteAhead(*statement, param_values_, name_.empty() ? "the statement" : name_);
    return 0;
  }
  return engine.Execute(*statement, param_values_, result);
}

void TVlADOQuery::Open() {
  // An open query is not run again; Close or an edit of the text comes first.
  if (active_) return;
  Engine& engine = RequireEngine("run a statement");
  Bind(engine);
  const std::shared_ptr<Statement> statement = statement_;
  // A result already read after a commit for this statement and these values is taken instead of
  // running the statement again.
  std::optional<ResultSet> result = engine.TakeReadAfterCommit(*statement, param_values_);
  if (!result) {
    result.emplace();
    // The memory of the last result is used again (the columns are none while closed).
    rows_.clear();
    // The buffers move into the result and come back to the query in Install.
    result->rows = std::move(rows_);
    columns_.clear();
    result->columns = std::move(columns_);
    engine.Execute(*statement, param_values_, &*result);
  }
  Install(*result);
}

void TVlADOQuery::OpenTogether(std::span<TVlADOQuery* const> queries) {
  RunTogether(queries, nullptr);
}

std::optional<int64_t> TVlADOQuery::OpenTogetherThenExecute(std::span<TVlADOQuery* const> reads,
                                                            TVlADOQuery& write) {
  return RunTogether(reads, &write);
}

// When there is no write and at most one query is closed, this is a plain Open (or nothing) and
// gives 0. Otherwise the write goes last, so results 0..read_count-1 belong to the reads; every
// query must use the same engine, and keep holds each statement for the call.
std::optional<int64_t> TVlADOQuery::RunTogether(std::span<TVlADOQuery* const> queries,
                                                TVlADOQuery* write) {
  std::vector<TVlADOQuery*> closed;
  for (TVlADOQuery* q : queries) {
    if (!q->active_) closed.push_back(q);
  }
  if (write == nullptr && closed.size() <= 1) {
    if (!closed.empty()) closed.front()->Open();
    return 0;
  }
  if (write != nullptr) closed.push_back(write);
  Engine& engine = closed.front()->RequireEngine("run a statement");
  std::vector<ResultSet> results(closed.size());
  std::vector<std::shared_ptr<Statement>> keep;
  std::vector<Engine::Together> statements;
  for (size_t i = 0; i < closed.size(); ++i) {
    TVlADOQuery& q = *closed[i];
    if (&q.RequireEngine("run a statement") != &engine) {
      throw DatabaseError(q.name_ + ": queries run together must share their connection");
    }
    q.Bind(engine);
    keep.push_back(q.statement_);
    const bool reads = &q != write;
    // Only the reads get a ResultSet, reusing the query's row buffer; the write gets none.
    if (reads) {
      q.rows_.clear();
      results[i].rows = std::move(q.rows_);
    }
    // Each entry points into keep, results and the query's param_values_, which must not change
    // until ExecuteTogether returns.
    statements.push_back({keep.back().get(), q.param_values_, reads ? &results[i] : nullptr,
                          q.name_.empty() ? std::string_view("the statement") : q.name_});
  }
  const size_t read_count = closed.size() - (write != nullptr ? 1 : 0);
  std::optional<int64_t> changed;
  std::exception_ptr write_failure;
  try {
    changed = engine.ExecuteTogether(statements);
  } catch (...) {
    // A read counts as run when its result has columns. If the write failed after every read ran,
    // the reads are still installed and the write's error is raised afterwards; without a write,
    // or when a read did not run, the error passes straight out and no query opens.
    const bool reads_ran =
        std::all_of(results.begin(), results.begin() + static_cast<std::ptrdiff_t>(read_count),
                    [](const ResultSet& r) { return !r.columns.empty(); });
    if (write == nullptr || !reads_ran) throw;
    write_failure = std::current_exception();
  }
  for (size_t i = 0; i < read_count; ++i) {
    try {
      // Install raises before it changes anything, so closing the queries installed before this
      // one leaves none of the reads open.
      closed[i]->Install(results[i]);
    } catch (const DatabaseError&) {
      for (size_t j = 0; j < i; ++j) closed[j]->Close();
      throw;
    }
  }
  if (write_failure) std::rethrow_exception(write_failure);
  return changed;
}

void TVlADOQuery::OpenAfterCommit(std::vector<Variant> values) {
  Engine& engine = RequireEngine("run a statement");
  Bind(engine);
  // Bind checks the text and the parameter counts; the engine keeps the statement and the given
  // values, and a later Open picks up the result through TakeReadAfterCommit.
  engine.ReadAfterCommit(statement_, std::move(values));
}

std::optional<std::string> TVlADOQuery::NextRowText(std::string_view column) const {
  // The column is looked up first, so an unknown column raises even on a closed query, where
  // FindColumn finds no columns at all.
  const int index = RequireColumn(column);
  // Peeks at the row after the cursor without moving it; there is no text when the query is closed
  // or at its last row.
  if (!active_ || cursor_ + 1 >= rows_.size()) return std::nullopt;
  const Variant value = rows_[cursor_ + 1][static_cast<size_t>(index)];
  return value.IsNull() ? std::string() : value.ToText();
}

void TVlADOQuery::Install(ResultSet& result) {
  // A statement returning no columns, such as an UPDATE, is refused here, before any state
  // changes.
  if (result.columns.empty()) {
    throw DatabaseError(name_ + ": the statement returns no rows; run it with ExecSQL");
  }
  columns_ = std::move(result.columns);
  IndexColumnNames();
  rows_ = std::move(result.rows);
  // Values read before are of an earlier turn (see CursorMoved), so they need no clearing.
  if (current_.size() != columns_.size()) {
    // The cache is resized only when the number of columns changes.
    current_.assign(columns_.size(), Variant::Null());
    read_at_.assign(columns_.size(), 0);
  }
  cursor_ = 0;
  CursorMoved();
  eof_ = rows_.empty();
  active_ = true;
  // connection_ is set here, since a result reaches Install only after RequireEngine found a
  // connection.
  connection_->Attach(this);
}

void TVlADOQuery::Close() {
  if (!active_) return;
  active_ = false;
  columns_.clear();
  rows_.clear();
  cursor_ = 0;
  // CursorMoved makes every cached value stale, while current_ and read_at_ keep their size for
  // the next result.
  CursorMoved();
  eof_ = true;
  if (connection_ != nullptr) connection_->Detach(this);
}

int64_t TVlADOQuery::ExecSQL() { return Run(nullptr); }

// Sent ahead only when send_ahead_ is set; otherwise it runs like ExecSQL and drops the count.
void TVlADOQuery::ExecSQLAhead() { Run(nullptr, send_ahead_); }

void TVlADOQuery::First() {
  // The turn changes only when the position does, so calling First again keeps the values already
  // read.
  if (cursor_ != 0) CursorMoved();
  cursor_ = 0;
  eof_ = rows_.empty();
}

void TVlADOQuery::Next() {
  // At the last row Next sets eof_ but leaves the cursor where it is: with 3 rows and the cursor
  // at 2, Next makes Eof true and values still come from row 2.
  if (cursor_ + 1 < rows_.size()) {
    ++cursor_;
    CursorMoved();
  } else {
    eof_ = true;
  }
}

void TVlADOQuery::Last() {
  const size_t last = rows_.empty() ? 0 : rows_.size() - 1;
  if (cursor_ != last) CursorMoved();
  cursor_ = last;
  // Unlike First, Last sets eof_ at once, so Eof is true right after it even on a row that exists.
  eof_ = true;
}

// A closed query is always at its end, whatever eof_ holds.
bool TVlADOQuery::Eof() const { return !active_ || eof_; }

Field TVlADOQuery::MakeField(int index) const {
  // No range check here: Fields checks the index, and RequireColumn and FindColumn give only
  // indexes from name_slots_.
  Field f;
  const ColumnInfo& c = columns_[static_cast<size_t>(index)];
  f.name_ = c.name;
  f.type_ = c.type;
  f.query_ = this;
  f.index_ = index;
  return f;
}

const Variant& TVlADOQuery::CurrentValue(int index) const {
  // With no rows, or an index past the last column, the shared null_ is returned.
  if (rows_.empty() || index >= FieldCount()) return null_;
  const auto i = static_cast<size_t>(index);
  if (read_at_[i] != current_turn_) {
    // Found as far as the columns read need: many are never read.
    if (positions_.size() <= i) rows_[cursor_].ValuePositionsTo(positions_, i);
    current_[i] = rows_.ValueAt(positions_[i]);
    read_at_[i] = current_turn_;
  }
  return current_[i];
}

void TVlADOQuery::IndexColumnNames() {
  // The table is kept when the names equal the last list indexed, as when a query is reopened.
  const bool same =
      std::equal(columns_.begin(), columns_.end(), indexed_names_.begin(), indexed_names_.end(),
                 [](const ColumnInfo& c, const std::string& n) { return c.name == n; });
  if (same) return;
  indexed_names_.clear();
  // A power of two at least twice the number of columns, and at least 8: 5 columns need 10, so 16
  // slots.
  size_t slots = 8;
  while (slots < columns_.size() * 2) slots *= 2;
  name_slots_.assign(slots, -1);
  for (size_t i = 0; i < columns_.size(); ++i) {
    indexed_names_.push_back(columns_[i].name);
    // Linear probing over the table; a later column whose name equals an earlier one, ignoring
    // ASCII case, takes no slot, so FindColumn finds the first.
    for (size_t at = HashNoCase(columns_[i].name);; ++at) {
      int& slot = name_slots_[at & (slots - 1)];
      if (slot < 0) {
        slot = static_cast<int>(i);
        break;
      }
      if (SameAscii(columns_[static_cast<size_t>(slot)].name, columns_[i].name)) break;
    }
  }
}

int TVlADOQuery::FindColumn(std::string_view name) const {
  // Columns are there only while the query is open, and then name_slots_ indexes them.
  if (columns_.empty()) return -1;
  const size_t mask = name_slots_.size() - 1;
  // The probe ends at an empty slot, and one always exists because at most half the slots are
  // filled.
  for (size_t at = HashNoCase(name);; ++at) {
    const int slot = name_slots_[at & mask];
    if (slot < 0) return -1;
    if (SameAscii(columns_[static_cast<size_t>(slot)].name, name)) return slot;
  }
}

Field TVlADOQuery::Fields(int index) const {
  if (index < 0 || index >= FieldCount()) {
    throw DatabaseError(name_ + ": field index " + std::to_string(index) + " out of range");
  }
  return MakeField(index);
}

int TVlADOQuery::RequireColumn(std::string_view name) const {
  const int index = FindColumn(name);
  if (index < 0) throw DatabaseError("Field '" + std::string(name) + "' not found");
  return index;
}

Field TVlADOQuery::FieldByName(std::string_view name) const {
  return MakeField(RequireColumn(name));
}

std::optional<Field> TVlADOQuery::FindField(std::string_view name) const {
  const int index = FindColumn(name);
  if (index < 0) return std::nullopt;
  return MakeField(index);
}

// ---- connection strings ----------------------------------------------------------------------

std::vector<std::pair<std::string, std::string>> ParseConnectionString(std::string_view text) {
  // Splits at ';' into name and value pairs, trimming names and unquoted values. A part without
  // '=' and a pair with an empty name are dropped, and repeated names are all kept in order: "A=1;
  // B = 'x;y' ;C" gives A=1 and B=x;y.
  std::vector<std::pair<std::string, std::string>> out;
  size_t i = 0;
  while (i < text.size()) {
    const size_t name_end = text.find_first_of("=;", i);
    // A part with no '=' before the next ';', or before the end, is skipped whole.
    if (name_end == std::string_view::npos || text[name_end] == ';') {
      i = name_end == std::string_view::npos ? text.size() : name_end + 1;  // no value: ignored
      continue;
    }
    const std::string_view name = TrimBlanks(text.substr(i, name_end - i));
    i = name_end + 1;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    std::string value;
    if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
      // A quoted value keeps ';' and blanks; a doubled quote stands for itself.
      const char quote = text[i++];
      while (i < text.size()) {
        if (text[i] == quote) {
          if (i + 1 < text.size() && text[i + 1] == quote) {
            value += quote;
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        value += text[i++];
      }
      // Text after the closing quote up to the next ';' is dropped: 'ab'cd; gives ab. A quote with
      // no closing quote takes the rest of the text.
      const size_t end = text.find(';', i);
      i = end == std::string_view::npos ? text.size() : end + 1;
    } else {
      const size_t end = text.find(';', i);
      const size_t stop = end == std::string_view::npos ? text.size() : end;
      value = std::string(TrimBlanks(text.substr(i, stop - i)));
      i = stop == text.size() ? stop : stop + 1;
    }
    if (!name.empty()) out.emplace_back(std::string(name), std::move(value));
  }
  return out;
}

std::string ConnectionAttribute(std::string_view text, std::string_view name) {
  // Names compare without ASCII case; an absent attribute gives an empty string, the same as an
  // empty value.
  std::string value;
  // The last occurrence of an attribute wins, as with OLE DB.
  for (auto& [n, v] : ParseConnectionString(text)) {
    if (SameAscii(n, name)) value = std::move(v);
  }
  return value;
}

}  // namespace tessary::db
