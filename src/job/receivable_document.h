#pragma once

// The receivable document the job writes: header (ACRTA) and lines (ACRTB), each described once
// (receivable_document.cpp holds the two tables), built from the rows of the detail statement as
// plain values. The job only runs the statements with these values.

#include <array>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "dbaccess/vlado.h"
#include "job/insert_description.h"
#include "platform/variant.h"

namespace tessary {

// The header insert (53 values) and the line insert (29 values).
const InsertDescription& ReceivableHeader();
const InsertDescription& ReceivableLine();

// One row of the detail statement, read by the source columns of a description.
class SourceRow {
 public:
  virtual ~SourceRow() = default;
  virtual std::string Text(const SourceColumn& column) const = 0;
  virtual double Number(const SourceColumn& column) const = 0;
  // to = Text(column), where a row can do it without a text of its own.
  virtual void AssignText(const SourceColumn& column, Variant& to) const { to = Text(column); }
};

// The current row of an open query. The columns a description reads are looked up once, when
// made (raising DatabaseError "Field 'X' not found" for a missing one); the row then follows the
// query's cursor and lives as long as the query.
class QueryRow : public SourceRow {
 public:
  QueryRow(const db::TVlADOQuery& query, const InsertDescription& description);
  std::string Text(const SourceColumn& column) const override {
    return fields_[column.index].AsString();
  }
  double Number(const SourceColumn& column) const override {
    return fields_[column.index].AsFloat();
  }
  // A text value is copied as it is read, into the memory to already holds.
  void AssignText(const SourceColumn& column, Variant& to) const override {
    const Variant& value = fields_[column.index].Value();
    if (value.IsText()) {
      to = value;
    } else {
      to = fields_[column.index].AsString();
    }
  }

 private:
  std::vector<db::Field> fields_;
};

// What the job works out for a header besides its source row (the counter's answers among it).
struct HeaderFacts {
  std::string invoice_date;
  std::string esign_default;         // of the document type: "0" or "N"
  Variant exchange_rate;             // the counter's ExchangeRate, as it came
  std::array<Variant, 4> due_dates;  // TA020, TA021, TA044, TA045
  Variant discount = int32_t{0};     // TA046
};

// The state of the document at hand: its number, its header values, the values of the line
// being written and how many lines it has, and whether its header is inserted.
class ReceivableDocument {
 public:
  enum class Insert { kPending, kInserted, kNoFreeNumber };

  ReceivableDocument();

  // A new document of type with the validator's number: no header values yet, no lines, header
  // not inserted.
  void Start(std::string type, std::string number);
  // Another number, while the header is not inserted; the header values take it too.
  void Renumber(std::string number);
  // The header values (statement order of ReceivableHeader()) from facts and the source row.
  void FillHeader(const HeaderFacts& facts, const SourceRow& row);
  // The next line: counts it and fills its values (statement order of ReceivableLine()) from
  // the source row. The values stay until the next line.
  const Variant& AddLine(const SourceRow& row);

  void SetInsert(Insert state) { insert_ = state; }

  const std::string& Type() const { return type_; }
  const std::string& Number() const { return number_; }
  Insert InsertState() const { return insert_; }
  int LineCount() const { return line_count_; }
  const Variant& HeaderValues() const { return header_; }
  const Variant& LineValues() const { return line_; }
  // A header value by column name ("TA040").
  const Variant& Header(std::string_view column) const;

 private:
  // Fills values (statement order of description) from the row; facts is null for a line.
  void Fill(const InsertDescription& description, const HeaderFacts* facts, const SourceRow& row,
            Variant& values) const;

  std::string type_;
  std::string number_;
  Insert insert_ = Insert::kPending;
  int line_count_ = 0;
  Variant header_;
  Variant line_;
};

// A whole document as plain values: the header's and each line's, in statement order.
struct DocumentValues {
  Variant header;
  std::vector<Variant> lines;
};

// Builds a document as the job does: the header from the first row that included accepts (none
// when no row is), a line from each row it accepts, numbered from 0001 in row order.
DocumentValues BuildDocument(const std::string& type, const std::string& number,
                             const HeaderFacts& facts, std::span<const SourceRow* const> rows,
                             const std::function<bool(const SourceRow&)>& included);

}  // namespace tessary
