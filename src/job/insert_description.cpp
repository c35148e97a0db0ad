// Insert statements, value positions and log texts made from one description.

#include "job/insert_description.h"

#include <algorithm>

#include "job/literal.h"
#include "platform/exception.h"

namespace tessary {

// One pass over the columns builds the statement's column list, its VALUES items and the compact
// name list together. It pushes onto value_columns_, source_of_ and same_as_ together, so index i
// of each belongs to the same value column. Constants add text but take no value position.
InsertDescription::InsertDescription(std::string_view table, std::span<const InsertColumn> columns,
                                     LogForm form)
    : table_(table), columns_(columns), form_(form) {
  std::string names;
  std::string items;
  std::string compact_names;
  for (const InsertColumn& c : columns_) {
    const bool first = &c == &columns_.front();
    if (!first) names += c.spaced ? ",  " : ", ";
    names += c.name;
    if (!first) items += ", ";
    compact_names += first ? " " : ", ";
    compact_names += c.name;
    // Every column is compared with all columns before it, and the inner loop stops at the current
    // column by address. A repeated name is refused here, before any of its text is used.
    for (const InsertColumn& earlier : columns_) {
      if (&earlier == &c) break;
      if (earlier.name == c.name) {
        throw Exception("insert into " + std::string(table) + ": column " + std::string(c.name) +
                        " is listed twice");
      }
    }
    // A constant writes its statement spelling into VALUES and binds nothing, so later positions
    // shift: in kSmall, A3 is a constant and A4 becomes position 2.
    if (c.from.from == From::kConstant) {
      items += c.from.text;
      continue;
    }
    items += ':';
    items += c.name;

    size_t source = 0;
    int same_as = -1;
    switch (c.from.from) {
      case From::kRowText:
      case From::kRowNumber:
      case From::kDirection: {
        // Source columns are kept once each: a name already read gets its first index, and a new
        // one gets the index it is appended at. Other kinds keep source 0, which is not read for
        // them.
        const auto known = std::find(source_names_.begin(), source_names_.end(), c.from.text);
        source = static_cast<size_t>(known - source_names_.begin());
        if (known == source_names_.end()) source_names_.push_back(c.from.text);
        break;
      }
      case From::kSameAs:
        // Only value columns pushed so far are searched, so a later column or a constant never
        // matches. Names are unique, so at most one position matches.
        for (size_t i = 0; i < value_columns_.size(); ++i) {
          if (value_columns_[i]->name == c.from.text) same_as = static_cast<int>(i);
        }
        if (same_as < 0) {
          throw Exception("insert into " + std::string(table) + ": column " + std::string(c.name) +
                          " takes the value of " + std::string(c.from.text) +
                          ", which is no earlier value column");
        }
        break;
      default:
        break;
    }
    value_columns_.push_back(&c);
    source_of_.push_back(source);
    same_as_.push_back(same_as);
  }
  // The statement keeps the outer blanks and the "$$" before the table, but both log heads drop
  // them.
  statement_ = " INSERT INTO $$" + std::string(table) + "(" + names + ")  VALUES(" + items + ") ";
  log_head_ = form_ == LogForm::kStatement
                  ? "INSERT INTO " + std::string(table) + "(" + names + ")  VALUES("
                  : "INSERT INTO " + std::string(table) + "(" + compact_names + " )VALUES(";
}

int InsertDescription::Position(std::string_view column) const {
  for (size_t i = 0; i < value_columns_.size(); ++i) {
    if (value_columns_[i]->name == column) return static_cast<int>(i);
  }
  throw Exception("insert into " + std::string(table_) + " binds no value for column " +
                  std::string(column));
}

std::string InsertDescription::LogText(const Variant& values) const {
  std::string text;
  text.reserve(log_head_.size() * 2);
  LogTextTo(text, values);
  return text;
}

// The plain path reads items from 0 only when the array has at least ValueCount() entries.
// Otherwise values[index] runs from LowBound() and raises VariantError once an entry is missing,
// as for two values or a scalar.
void InsertDescription::LogTextTo(std::string& text, const Variant& values) const {
  const bool compact = form_ == LogForm::kCompact;
  // The values of a statement are a one-dimensional array and read as such; anything else is
  // read element by element, which raises what it lacks.
  const bool plain = values.DimCount() == 1 && values.Array().Count() >= ValueCount();
  const Variant* items = plain ? values.Array().Items().data() : nullptr;
  // The head is assigned, not appended, so out's earlier text is replaced while its memory is
  // reused.
  text = log_head_;
  const std::string_view separator = compact ? "," : ", ";
  int index = plain ? 0 : values.LowBound();
  for (const InsertColumn& c : columns_) {
    if (&c != &columns_.front()) text += separator;
    if (c.from.from == From::kConstant) {
      text += compact ? c.from.logged : c.from.text;
    } else {
      // The column's Kind, not the value's type, decides the quoting: 2.5 in a text column logs as
      // '2.5'. The index moves only for value columns.
      AppendLiteral(text, plain ? items[index] : values[index], c.kind == Kind::kNumber);
      ++index;
    }
  }
  text += ')';
}

}  // namespace tessary
