// The receivable header and line: their descriptions and the document built from source rows.

#include "job/receivable_document.h"

#include "common/date_format.h"
#include "platform/exception.h"

namespace tessary {
namespace {

using namespace source;  // the words of the tables below

// Short alias for the number kind, so the table rows below keep their alignment.
constexpr Kind kNum = Kind::kNumber;
// Short alias for the text kind, used by the quoted constants in the tables.
constexpr Kind kTxt = Kind::kText;

// The header, in statement order. Source columns are those of the detail statement (returns
// under the delivery names). The constants keep the statement's alignment.
constexpr InsertColumn kHeaderColumns[] = {
    {"TA001", Of(From::kDocumentType)},
    {"TA002", Of(From::kNumber)},
    {"TA003", Of(From::kInvoiceDate)},
    {"TA004", Row("CORP")},  // the invoice customer
    {"TA005", Row("TG026")},
    {"TA006", Text("")},
    {"TA007", Text("")},
    {"TA008", Row("CMA003")},
    {"TA009", Row("TG011")},  // currency
    {"TA010", Of(From::kExchangeRate), kNum},
    {"TA011", Row("TG016")},
    {"TA012", Row("TG017")},  // tax kind
    {"TA013", Text("N")},
    {"TA014", Text("N")},
    {"TA015", Text("")},
    {"TA016", Text("")},
    {"TA017", Integer(0), kNum},  // the totals are set after the lines
    {"TA018", Integer(0), kNum},
    {"TA019", Text("")},
    {"TA020", DueDate(0)},
    {"TA021", DueDate(1)},
    {"TA025", Text("N")},
    {"TA026", Text("N")},
    {"TA027", Text("")},
    {"TA029", Float0(), kNum},
    {"TA030", Float0(), kNum},
    {"TA032", Text("")},
    {"TA033", Row("TG039")},
    {"TA036", Row("TG040")},
    {"TA038", Of(From::kInvoiceDate)},
    {"TA039", Text("")},
    {"TA028", Integer(0), kNum},
    {"TA037", Integer(0), kNum},
    {"TA040", RowNumber("TG044"), kNum},  // tax rate
    {"TA041", Integer(0), kNum},
    {"TA042", Integer(0), kNum},
    {"TA043", Row("PAY")},  // payment term
    {"TA044", DueDate(2)},
    {"TA045", DueDate(3)},
    {"TA046", Of(From::kDiscount), kNum},
    {"TA048", Of(From::kESignDefault)},
    {"TA049", Text("")},
    {"TA050", Text("")},
    {"TA051", Text("")},
    {"TA052", Row("TG060")},  // route
    {"TA053", Text("N")},
    {"TA022", Row("TG020")},
    {"TA031", Constant("     0"), kNum},
    {"TA056", Constant("  ''"), kTxt},
    {"TA058", Constant("     0"), kNum},
    {"TA059", Constant("     0"), kNum},
    {"TA060", Constant("     0"), kNum},
    {"TA070", Row("TG005")},
    {"TA073", Constant(" 'N'"), kTxt},
    {"TA079", Direction("MQ003")},
    {"TA080", Row("CMA025")},
    {"TA081", Row("CMA046")},
    {"TA082", Row("CMA071")},
    {"TA083", Constant(" 'N'"), kTxt},
    {"TA084", Constant("  ''"), kTxt},
    {"TA085", Constant("  ''"), kTxt},
    {"TA086", Constant("  ''"), kTxt},
    {"TA087", Constant(" '1'"), kTxt},
    {"TA088", Constant(" 'N'"), kTxt},
    {"TA089", Constant("  ''"), kTxt},
    {"TA090", Constant("  ''"), kTxt},
    {"TA091", Constant("  ''"), kTxt},
    {"TA092", Constant("  ''"), kTxt},
    {"TA093", Constant("  ''"), kTxt},
    {"TA094", Constant("  ''"), kTxt},
    {"TA095", Constant("  ''"), kTxt},
    {"TA096", Constant("  ''"), kTxt},
    {"TA097", Row("TG004")},  // the source customer
    {"TA098", Constant("     0"), kNum},
    {"TA099", Constant("     0"), kNum},
    {"TA100", Constant(" '1'"), kTxt},
};

// A line, in statement order. Amounts are copied as the source line stores them. The compact
// log writes the 0.0 constants as 0.
constexpr InsertColumn kLineColumns[] = {
    {"TB001", Of(From::kDocumentType)},
    {"TB002", Of(From::kNumber)},
    {"TB003", Of(From::kLineNumber)},
    {"TB004", Direction("MQ003")},
    {"TB005", Row("TG001")},  // the source line: document type, number, line
    {"TB006", Row("TG002")},
    {"TB007", Row("TH003"), kTxt, true},
    {"TB008", Row("TG003")},
    {"TB009", Integer(0), kNum},
    {"TB010", Integer(0), kNum},
    {"TB012", Text("N")},
    {"TB015", Integer(1), kNum},
    {"TB017", RowNumber("TH035"), kNum, true},
    {"TB018", RowNumber("TH036"), kNum},
    {"TB019", RowNumber("TH037"), kNum},
    {"TB020", RowNumber("TH038"), kNum},
    {"TB021", Row("TG005")},
    {"TB011", Row("TH018")},
    {"TB013", Row("IMA005")},  // item category at the level AJSMA sets
    {"TB022", Row("TH008"), kNum},
    {"TB023", Row("TH012"), kNum},
    {"TB024", Row("TH025"), kNum},
    {"TB043", Constant("0.0", "0"), kNum},
    {"TB044", Constant("   0.0", "0"), kNum, true},
    {"TB045", Constant("   0.0", "0"), kNum},
    {"TB046", Constant("   0.0", "0"), kNum},
    {"TB047", Constant("   0.0", "0"), kNum},
    {"TB048", Row("TH030")},
    {"TB049", Constant("'1'"), kTxt},
    {"TB050", Constant("   0.0", "0"), kNum},
    {"TB051", SameAs("TB017"), kNum},
    {"TB052", SameAs("TB018"), kNum},
    {"TB039", Row("TH004")},
    {"TB040", Row("TH005")},
    {"TB041", Row("TH006")},
    {"TB042", Row("TH009")},
};

}  // namespace

// Built on the first call as a function-local static and shared by every caller afterwards. Its
// log uses the statement form, which fills the statement's own text with the values.
const InsertDescription& ReceivableHeader() {
  static const InsertDescription description("ACRTA", kHeaderColumns, LogForm::kStatement);
  return description;
}

// Built on the first call and shared like the header. Its log uses the compact form, where the
// constants carry a second spelling, so "   0.0" is logged as 0.
const InsertDescription& ReceivableLine() {
  static const InsertDescription description("ACRTB", kLineColumns, LogForm::kCompact);
  return description;
}

// Looks up each column the description reads once, in the order of SourceColumns(). Text and
// Number later index fields_ by column.index, so that order must match the indexes the description
// hands out.
QueryRow::QueryRow(const db::TVlADOQuery& query, const InsertDescription& description) {
  fields_.reserve(description.SourceColumns().size());
  for (std::string_view name : description.SourceColumns()) {
    fields_.push_back(query.FieldByName(name));
  }
}

// Both value arrays come from NewValues, which gives them the shape Fill can read in place. Fill
// then overwrites them for each document and each line.
ReceivableDocument::ReceivableDocument()
    : header_(ReceivableHeader().NewValues()), line_(ReceivableLine().NewValues()) {}

void ReceivableDocument::Start(std::string type, std::string number) {
  type_ = std::move(type);
  number_ = std::move(number);
  insert_ = Insert::kPending;
  line_count_ = 0;
}

// Only columns taken from the number (TA002) are rewritten; nothing else in the header is
// recomputed. Lines returned earlier keep the old number, and the next AddLine takes the new one
// through Fill.
void ReceivableDocument::Renumber(std::string number) {
  number_ = std::move(number);
  const InsertDescription& d = ReceivableHeader();
  for (int i = 0; i < d.ValueCount(); ++i) {
    if (d.ValueColumn(i).from.from == From::kNumber) header_[i] = number_;
  }
}

// Passes the facts, so header columns such as the invoice date, due dates and discount can be
// filled.
void ReceivableDocument::FillHeader(const HeaderFacts& facts, const SourceRow& row) {
  Fill(ReceivableHeader(), &facts, row, header_);
}

// Counts before filling, so the first line gets PadNumber(4, 1), that is "0001". The returned
// reference is overwritten by the next call, so a caller that keeps a line must copy it.
const Variant& ReceivableDocument::AddLine(const SourceRow& row) {
  ++line_count_;
  Fill(ReceivableLine(), nullptr, row, line_);
  return line_;
}

// Position resolves the column name to its place in statement order, for example "TA002" to the
// second value.
const Variant& ReceivableDocument::Header(std::string_view column) const {
  return header_[ReceivableHeader().Position(column)];
}

// Writes one value per value column, in the description's order. Constant columns are spelled into
// the statement text instead of being stored here.
void ReceivableDocument::Fill(const InsertDescription& d, const HeaderFacts* facts,
                              const SourceRow& row, Variant& values) const {
  // Only columns that need header facts call this. If a line column asks for one, the call throws
  // and names the table and column instead of dereferencing null.
  const auto fact = [&](const InsertColumn& c) -> const HeaderFacts& {
    if (facts == nullptr) {
      throw Exception("insert into " + std::string(d.Table()) + ": column " + std::string(c.name) +
                      " takes a value of the header's facts");
    }
    return *facts;
  };
  // Values made by NewValues are read in place; others element by element, which raises
  // what they lack.
  Variant* const items =
      values.DimCount() == 1 && values.LowBound() == 0 && values.Array().Count() >= d.ValueCount()
          ? values.Array().Items().data()
          : nullptr;
  // Gives direct access when the fast pointer was set. Otherwise it falls back to the checked
  // element access.
  const auto at = [&](int i) -> Variant& { return items != nullptr ? items[i] : values[i]; };
  // The loop runs in statement order. This matters for SameAs, which copies a value already
  // written earlier in this pass; a target placed later would still hold the previous line's
  // value.
  for (int i = 0; i < d.ValueCount(); ++i) {
    const InsertColumn& c = d.ValueColumn(i);
    Variant& v = at(i);
    switch (c.from.from) {
      case From::kDocumentType:
        v = type_;
        break;
      case From::kNumber:
        v = number_;
        break;
      case From::kInvoiceDate:
        v = fact(c).invoice_date;
        break;
      case From::kExchangeRate:
        v = fact(c).exchange_rate;
        break;
      case From::kDueDate:
        // The integer selects one of the four due dates, 0 to 3, which map to TA020, TA021, TA044
        // and TA045.
        v = fact(c).due_dates[c.from.integer];
        break;
      case From::kDiscount:
        v = fact(c).discount;
        break;
      case From::kESignDefault:
        v = fact(c).esign_default;
        break;
      case From::kLineNumber:
        // Writes the count as four digits, for example 2 becomes "0002".
        v = PadNumber(4, line_count_);
        break;
      case From::kDirection:
        // The source code "28" gives "1" and any other code gives "2". In the tests, deliveries
        // carry 28 and returns carry 29.
        v = row.Text(d.SourceOf(i)) == "28" ? "1" : "2";
        break;
      case From::kRowText:
        // Lets a row copy a text value straight into v, so a query row avoids building a
        // std::string first.
        row.AssignText(d.SourceOf(i), v);
        break;
      case From::kRowNumber:
        v = row.Number(d.SourceOf(i));
        break;
      // For example, TB051 takes the value just written for TB017.
      case From::kSameAs:
        v = at(d.SameAsPosition(i));
        break;
      case From::kText:
        v = c.from.text;
        break;
      case From::kInteger:
        // The explicit int32_t makes the stored variant an int32; the tests check TA017 for that
        // type.
        v = int32_t{c.from.integer};
        break;
      case From::kFloat:
        v = 0.0;
        break;
      case From::kConstant:
        break;  // not a value
    }
  }
}

DocumentValues BuildDocument(const std::string& type, const std::string& number,
                             const HeaderFacts& facts, std::span<const SourceRow* const> rows,
                             const std::function<bool(const SourceRow&)>& included) {
  ReceivableDocument document;
  document.Start(type, number);
  DocumentValues out;
  for (const SourceRow* row : rows) {
    // Rejected rows are skipped before AddLine, so they take no line number. With rows 0001, 0003
    // (rejected) and 0004, the lines are numbered 0001 and 0002.
    if (!included(*row)) continue;
    // The header is still empty only until the first accepted row fills it, so later rows never
    // refill it.
    if (out.header.IsEmptyOrNull()) {
      document.FillHeader(facts, *row);
      out.header = document.HeaderValues();
    }
    // Copies the line values into the vector, because the document overwrites them on the next
    // AddLine.
    out.lines.push_back(document.AddLine(*row));
  }
  return out;
}

}  // namespace tessary
