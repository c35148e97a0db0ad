#pragma once

// An insert statement described once, as a table of its columns: each column's name, where its
// value comes from and its kind. The parameterised statement, the positions of the values it
// binds and the text the batch log shows for it are all made from that table, so they cannot
// disagree. The texts are read as they stand (by the database's statement log and by readers of
// the batch log), so the table also keeps the spelling of the constants the statement holds.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/variant.h"

namespace tessary {

// Where a column's value comes from.
enum class From {
  kDocumentType,  // the receivable document type of the run
  kNumber,        // the document number, as finally inserted
  kInvoiceDate,   // the document's invoice date
  kExchangeRate,  // the counter's exchange rate of the document
  kDueDate,       // one of the document's four due dates (which: ValueFrom::integer, 0 to 3)
  kDiscount,      // the cash discount of the document's payment term
  kESignDefault,  // the e-sign status default of the document type
  kLineNumber,    // the line counter, four digits at least ("0001")
  kDirection,     // "1" when the source column holds "28" (a delivery), else "2"
  kRowText,       // the source column, read as text
  kRowNumber,     // the source column, read as a number
  kSameAs,        // the value of the column named in text, which comes earlier
  kText,          // the fixed text
  kInteger,       // the fixed whole number
  kFloat,         // the fixed floating-point number (0.0)
  kConstant,      // no value: the statement holds the constant itself
};

// A From with what it needs: the source column, the fixed text or the constant's spellings.
struct ValueFrom {
  From from;
  std::string_view text = {};    // source or earlier column, fixed text, constant as the statement
                                 // writes it (padding included)
  std::string_view logged = {};  // a constant as the compact log writes it
  int integer = 0;               // fixed whole number; which due date
};

// The table's words for where a value comes from (a namespace of their own, as they are short).
namespace source {
constexpr ValueFrom Row(std::string_view column) { return {From::kRowText, column}; }
constexpr ValueFrom RowNumber(std::string_view column) { return {From::kRowNumber, column}; }
constexpr ValueFrom Direction(std::string_view column) { return {From::kDirection, column}; }
constexpr ValueFrom SameAs(std::string_view column) { return {From::kSameAs, column}; }
constexpr ValueFrom Text(std::string_view text) { return {From::kText, text}; }
constexpr ValueFrom Integer(int value) { return {From::kInteger, {}, {}, value}; }
constexpr ValueFrom Float0() { return {From::kFloat}; }
constexpr ValueFrom DueDate(int which) { return {From::kDueDate, {}, {}, which}; }
constexpr ValueFrom Of(From from) { return {from}; }
// A constant of the statement: as the statement writes it, and as the compact log does (the same
// when not given).
constexpr ValueFrom Constant(std::string_view in_statement, std::string_view logged = {}) {
  return {From::kConstant, in_statement, logged.empty() ? in_statement : logged};
}
}  // namespace source

// How the batch log writes a value: bare, or as quoted text.
enum class Kind { kText, kNumber };

struct InsertColumn {
  std::string_view name;
  ValueFrom from;
  Kind kind = Kind::kText;
  // Two blanks, not one, before the name in the statement's column list.
  bool spaced = false;
};

// How the batch log shows an executed insert.
enum class LogForm {
  // The statement with each placeholder replaced by its value, the "$$" marker and the outer
  // blanks dropped: "INSERT INTO T(A, B)  VALUES('x', 0)".
  kStatement,
  // Compact: "INSERT INTO T( A, B )VALUES('x',0)", constants in their logged spelling.
  kCompact,
};

// A source column the description reads, with its place in SourceColumns().
struct SourceColumn {
  std::string_view name;
  size_t index;
};

// The description of one insert, and the texts and positions made from it. The table name and
// the columns must outlive it (they are static tables).
class InsertDescription {
 public:
  // Raises Exception when a kSameAs column names no earlier value column, or a name repeats.
  InsertDescription(std::string_view table, std::span<const InsertColumn> columns, LogForm form);

  std::string_view Table() const { return table_; }
  std::span<const InsertColumn> Columns() const { return columns_; }

  // " INSERT INTO $$T(A, B, C)  VALUES(:A, :B, 0) ": a placeholder ":name" for each column with
  // a value, the constant's spelling for the others.
  const std::string& Statement() const { return statement_; }

  // The number of values the statement binds, and the position of a column's value among them
  // (statement order). Position raises Exception for a column that is not a value of the
  // statement.
  int ValueCount() const { return static_cast<int>(value_columns_.size()); }
  int Position(std::string_view column) const;
  // The value column at a position.
  const InsertColumn& ValueColumn(int position) const { return *value_columns_[position]; }

  // The source columns the values are read from, each once, in the order first used; and the
  // source column of a value column (kRowText, kRowNumber, kDirection).
  const std::vector<std::string_view>& SourceColumns() const { return source_names_; }
  SourceColumn SourceOf(int position) const {
    return {source_names_[source_of_[position]], source_of_[position]};
  }
  // For a kSameAs column: the earlier position whose value it takes.
  int SameAsPosition(int position) const { return same_as_[position]; }

  // The batch log's text for the statement run with values (ValueCount() of them, from index
  // LowBound()).
  std::string LogText(const Variant& values) const;
  // out = LogText(values), in the memory out holds.
  void LogTextTo(std::string& out, const Variant& values) const;

  // A value array of the statement's size, every value empty.
  Variant NewValues() const { return Variant::CreateArray(0, ValueCount() - 1); }

 private:
  std::string_view table_;
  std::span<const InsertColumn> columns_;
  LogForm form_;
  std::string statement_;
  std::vector<const InsertColumn*> value_columns_;
  std::vector<std::string_view> source_names_;
  std::vector<size_t> source_of_;  // by value position; unused for values without a source
  std::vector<int> same_as_;       // by value position: the earlier position, or -1
  std::string log_head_;           // the log text up to the first value
};

}  // namespace tessary
