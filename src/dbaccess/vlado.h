#pragma once

// The database components every database part of the system uses: a connection and queries
// with statements held as lines, named ":placeholders" bound by position, buffered results and
// fields by name. Two engines serve them (see engine.h): the embedded sqlite engine and ODBC.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dbaccess/errors.h"
#include "dbaccess/row_store.h"
#include "platform/exception.h"
#include "platform/variant.h"

namespace tessary::db {

enum class FieldType {
  kUnknown,
  kSmallInt,
  kInteger,
  kLargeInt,
  kFloat,
  kString,
  kDateTime,
  kBlob
};

// A result column: its name and the type its values are read as.
struct ColumnInfo {
  std::string name;
  FieldType type = FieldType::kUnknown;
};

// Texts read from a database that held characters the connection's code page cannot hold: they
// came with '?' in their place.
struct TextLoss {
  int64_t texts = 0;
  std::string first;  // the first of them, as it came
};

class TVlADOQuery;

// One column of an open query. Its value is always that of the query's current row (a Field
// taken once follows the cursor); it lives as long as its query.
class Field {
 public:
  const std::string& Name() const { return name_; }
  FieldType DataType() const { return type_; }
  // Null when the query has no rows (or was closed since).
  const Variant& Value() const;
  bool IsNull() const { return Value().IsNull(); }
  // NULL reads as "", 0 and 0.0.
  std::string AsString() const;
  double AsFloat() const;
  int64_t AsInteger() const;
  DateTime AsDateTime() const;

 private:
  friend class TVlADOQuery;
  std::string name_;
  FieldType type_ = FieldType::kUnknown;
  const TVlADOQuery* query_ = nullptr;
  int index_ = 0;
};

// One placeholder of a statement. The value is used at the next open or execution. Every
// occurrence of a name is a parameter of its own; an occurrence that was never given a value
// (or was cleared) takes the value of the first occurrence of the same name that has one, so
// ParamByName serves a name written twice.
class TParam {
 public:
  const std::string& Name() const { return name_; }
  const Variant& Value() const { return value_; }
  void SetValue(Variant&& v) { Assign(std::move(v)); }
  // Copied into the value held: a text keeps its memory.
  void SetValue(const Variant& v) {
    value_ = v;
    assigned_ = true;
  }
  void SetAsString(std::string_view v) { Assign(Variant(v)); }
  void SetAsInteger(int64_t v) { Assign(Variant(v)); }
  void SetAsFloat(double v) { Assign(Variant(v)); }
  void SetAsDateTime(DateTime v) { Assign(Variant(v)); }
  void Clear() {
    value_ = Variant::Null();
    assigned_ = false;
  }
  bool Assigned() const { return assigned_; }

 private:
  friend class TVlADOQuery;
  void Assign(Variant v) {
    value_ = std::move(v);
    assigned_ = true;
  }
  std::string name_;
  Variant value_ = Variant::Null();
  bool assigned_ = false;
};

class Engine;
class Statement;
struct ResultSet;

// A database connection (ADO connection string, see SetConnectionString). One transaction at a
// time; statements of every query of the connection between StartTransaction and
// Commit/Rollback belong to it.
class TVlADOConnection {
 public:
  TVlADOConnection();
  ~TVlADOConnection();
  TVlADOConnection(const TVlADOConnection&) = delete;
  TVlADOConnection& operator=(const TVlADOConnection&) = delete;

  // ADO form: "Provider=SQLOLEDB.1;Password=...;User ID=...;Initial Catalog=DB;
  // Data Source=SERVER;...". Which engine serves the provider is set in the registry file
  // under HKEY_CLASSES_ROOT\<Provider> ("Engine", "Driver", "Dialect"); no entry means the
  // embedded sqlite engine, whose database is the file <Data Source>/<Initial Catalog>.sqlite
  // and whose other databases <Data Source>/<Name>.sqlite are attached when a statement names
  // them (Name.dbo.Table or Name..Table).
  void SetConnectionString(std::string_view text);
  const std::string& ConnectionString() const { return connection_string_; }
  // Code page of the texts the system exchanges with the database (DBCodePage). Default: the
  // system code page. An open connection converts with the new one from the next statement on.
  void SetCodePage(int code_page);
  int CodePage() const { return code_page_; }

  // Connected := true / false. Open raises DatabaseError with the reason. Open reads the registry
  // file once to choose the engine; opening an open connection does nothing. Close drops the
  // compiled statements of every query; open queries keep their rows.
  void Open();
  void Close();
  bool Connected() const;

  void StartTransaction();
  void Commit();
  void Rollback();
  bool InTransaction() const;

  // The texts lost in part since the connection was opened (none when it is closed).
  TextLoss LostTexts() const;

  // The open queries attached to this connection, in the order they were opened. DataSet raises
  // DatabaseError for an index outside 0..DataSetCount()-1.
  int DataSetCount() const;
  TVlADOQuery& DataSet(int index) const;

  // For the queries: the engine of the open connection. Raises DatabaseError when closed.
  Engine& engine() const;

 private:
  friend class TVlADOQuery;
  void Register(TVlADOQuery* q);
  void Unregister(TVlADOQuery* q);
  void Attach(TVlADOQuery* q);
  void Detach(TVlADOQuery* q);

  std::string connection_string_;
  int code_page_;
  std::unique_ptr<Engine> engine_;
  std::vector<TVlADOQuery*> queries_;  // every query using this connection
  std::vector<TVlADOQuery*> open_;
};

// A statement on a connection. Results are read completely when the query is opened, so the
// row count is known at once and the connection is free for other statements while the rows
// are walked. The rows are held packed; a value becomes a Variant when the current row's field
// is first read.
class TVlADOQuery {
 public:
  explicit TVlADOQuery(std::string name = {}, TVlADOConnection* connection = nullptr);
  ~TVlADOQuery();
  TVlADOQuery(const TVlADOQuery&) = delete;
  TVlADOQuery& operator=(const TVlADOQuery&) = delete;

  const std::string& Name() const { return name_; }
  void SetConnection(TVlADOConnection* connection);
  TVlADOConnection* Connection() const { return connection_; }

  // Statement lines. Changing the text closes the query, unprepares it and re-reads the
  // placeholders (values of placeholders that keep their position and name are kept).
  void ClearSQL();
  void AddSQL(std::string_view line);
  int SQLLineCount() const { return static_cast<int>(lines_.size()); }
  const std::string& SQLLine(int index) const;
  void SetSQLLine(int index, std::string_view line);
  // Lines joined, each ended by "\r\n", as the platform's string list gives its text.
  const std::string& SQLText() const { return text_; }
  void SetSQLText(std::string_view text);  // split at line ends

  // Placeholders ":name" in order of appearance (outside string literals and comments).
  int GetParamsCount() const { return static_cast<int>(params_.size()); }
  TParam& GetParam(int index);
  // Raises DatabaseError "Parameter 'X' not found" when there is none of that name (no case).
  TParam& ParamByName(std::string_view name);

  // Marks the statement for compiling once: the first open or execution compiles it and later
  // ones reuse it with new values. (Like ADO, preparing checks nothing yet: a statement still
  // holding the table marker is prepared before the marker is resolved.) UnPrepare clears the
  // mark; the compiled statement, which the engine shares between queries of the same text
  // anyway, is kept until the text, the connection or its code page changes.
  void Prepare();
  void UnPrepare();
  bool Prepared() const { return prepared_; }

  // Runs the statement and buffers its rows; the cursor stands on the first row. Opening an open
  // query does nothing. Raises DatabaseError (no connection, no statement, a statement that
  // returns no rows, or the database's error).
  void Open();
  // Opens queries of one connection in turn, as Open would each, in one round trip where the
  // engine can (a server's): for reads whose values are all known before the first answer is
  // needed. Raises the first failure; the queries opened by this call are then closed again.
  static void OpenTogether(std::span<TVlADOQuery* const> queries);
  // OpenTogether, then write's statement in the same round trip (ExecSQL of a query that is not
  // open): the rows it changed, or nullopt when it is an insert whose key was taken (its
  // DuplicateKeyError is not raised). When only write failed, the reads are open before its
  // failure is raised.
  static std::optional<int64_t> OpenTogetherThenExecute(std::span<TVlADOQuery* const> reads,
                                                        TVlADOQuery& write);
  // Inside a transaction: runs the query's statement with values (one per parameter, in order)
  // right after the connection's commit, in the commit's round trip where the engine can. The
  // query's next Open, when it binds the same values and nothing else ran on the connection
  // since the commit, takes those rows instead of reading again; else it reads as always. The
  // query itself (its rows, its parameters) is left as it is.
  void OpenAfterCommit(std::vector<Variant> values);
  void Close();
  bool Active() const { return active_; }
  // Runs a statement that returns no rows; the number of rows it changed.
  int64_t ExecSQL();
  // Runs a statement that returns no rows and whose count nobody reads. Inside a transaction a
  // server engine may send it ahead with the statements that follow: its failure is then raised
  // by the next statement that is run at once, or by Commit, as "<query name>: <message>".
  void ExecSQLAhead();
  // Off: ExecSQLAhead runs the statement at once, for a caller that catches its failure (a
  // duplicate key it renumbers after, for example). On by default.
  void SetSendAhead(bool on) { send_ahead_ = on; }

  // Last makes the last row current and sets Eof; Next past the last row sets Eof and keeps the
  // last row current.
  void First();
  void Next();
  void Last();
  bool Eof() const;
  bool IsEmpty() const { return rows_.empty(); }
  // FieldByName(column).AsString() of the row after the current one; nullopt on the last row.
  // The cursor stays.
  std::optional<std::string> NextRowText(std::string_view column) const;
  int RecordCount() const { return static_cast<int>(rows_.size()); }

  int FieldCount() const { return static_cast<int>(columns_.size()); }
  // Field of the current row by position or by name (names compare without case; the first
  // column of that name wins). FieldByName raises DatabaseError "Field 'X' not found";
  // FindField gives nullopt.
  Field Fields(int index) const;
  Field FieldByName(std::string_view name) const;
  std::optional<Field> FindField(std::string_view name) const;

 private:
  friend class TVlADOConnection;
  friend class Field;
  void TextChanged();
  Engine& RequireEngine(std::string_view what) const;
  int64_t Run(ResultSet* result, bool ahead = false);
  static std::optional<int64_t> RunTogether(std::span<TVlADOQuery* const> queries,
                                            TVlADOQuery* write);
  // The compiled statement with param_values_ set to the values it binds.
  Statement& Bind(Engine& engine);
  // Takes the rows of a result as the query's own; the cursor on the first row. Raises
  // DatabaseError for a result without columns (a statement that returns no rows).
  void Install(ResultSet& result);
  Field MakeField(int index) const;
  const Variant& CurrentValue(int index) const;
  int FindColumn(std::string_view name) const;
  // FindColumn, raising "Field 'X' not found" for a name no column has.
  int RequireColumn(std::string_view name) const;
  void IndexColumnNames();
  void DropStatement() { statement_.reset(); }

  std::string name_;
  TVlADOConnection* connection_ = nullptr;
  std::vector<std::string> lines_;
  std::string text_;  // lines_ joined, kept for the statement cache's look-ups
  std::vector<TParam> params_;
  bool prepared_ = false;
  bool send_ahead_ = true;
  bool active_ = false;
  std::shared_ptr<Statement> statement_;  // compiled for text_, see engine.h
  std::vector<ColumnInfo> columns_;
  std::vector<const Variant*> param_values_;  // what Run binds
  // Hash table of the positions of columns_ by name without case (the first column of a name
  // only), -1 for a free slot, for FieldByName. Kept with the names it was built for: a
  // statement opened again mostly gives the same columns.
  std::vector<int> name_slots_;
  std::vector<std::string> indexed_names_;
  RowStore rows_;
  size_t cursor_ = 0;
  // The values of the current row read so far: current_[i] holds the value of column i when
  // read_at_[i] is current_turn_, which changes whenever the cursor moves. positions_ are where
  // the current row's values start in rows_, found as far as the columns read so far.
  void CursorMoved() {
    ++current_turn_;
    positions_.clear();
  }
  mutable std::vector<Variant> current_;
  mutable std::vector<uint64_t> read_at_;
  mutable std::vector<const char*> positions_;
  uint64_t current_turn_ = 1;
  bool eof_ = true;
  Variant null_ = Variant::Null();
};

// Splits a connection string "A=1;B=\"x;y\";..." into attribute/value pairs (names as written).
std::vector<std::pair<std::string, std::string>> ParseConnectionString(std::string_view text);
// Value of an attribute (name compared without case), or "" when absent.
std::string ConnectionAttribute(std::string_view text, std::string_view name);

}  // namespace tessary::db
