/*
 * Checks the receivable inserts against the exact statement text the database and the log readers
 * expect, and checks how many values each insert binds. A text-only row double (TextRow), a full
 * delivery row and fixed header facts are fed through BuildDocument to compare header and line
 * values. The cases cover deliveries, returns, a foreign currency, other tax kinds and a row
 * outside the date window. A last test drives ReceivableDocument directly to check that
 * renumbering and starting over keep the number, the header and the line count consistent.
 */
#include "job/receivable_document.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "job/literal.h"

namespace tessary {
namespace {

// The inserts as the database and the batch log's readers know them.
constexpr std::string_view kHeaderStatement =
    " INSERT INTO $$ACRTA(TA001, TA002, TA003, TA004, TA005, TA006, TA007, TA008, TA009, TA010, "
    "TA011, TA012, TA013, TA014, TA015, TA016, TA017, TA018, TA019, TA020, TA021, TA025, TA026, "
    "TA027, TA029, TA030, TA032, TA033, TA036, TA038, TA039, TA028, TA037, TA040, TA041, TA042, "
    "TA043, TA044, TA045, TA046, TA048, TA049, TA050, TA051, TA052, TA053, TA022, TA031, TA056, "
    "TA058, TA059, TA060, TA070, TA073, TA079, TA080, TA081, TA082, TA083, TA084, TA085, TA086, "
    "TA087, TA088, TA089, TA090, TA091, TA092, TA093, TA094, TA095, TA096, TA097, TA098, TA099, "
    "TA100)  VALUES(:TA001, :TA002, :TA003, :TA004, :TA005, :TA006, :TA007, :TA008, :TA009, "
    ":TA010, :TA011, :TA012, :TA013, :TA014, :TA015, :TA016, :TA017, :TA018, :TA019, :TA020, "
    ":TA021, :TA025, :TA026, :TA027, :TA029, :TA030, :TA032, :TA033, :TA036, :TA038, :TA039, "
    ":TA028, :TA037, :TA040, :TA041, :TA042, :TA043, :TA044, :TA045, :TA046, :TA048, :TA049, "
    ":TA050, :TA051, :TA052, :TA053, :TA022,      0,   '',      0,      0,      0, :TA070,  'N', "
    ":TA079, :TA080, :TA081, :TA082,  'N',   '',   '',   '',  '1',  'N',   '',   '',   '',   '',  "
    " '',   '',   '',   '', :TA097,      0,      0,  '1') ";
// The lone 0.0 and the padded "   0.0" constants reproduce the spacing of the line table's
// Constant entries. The compact log writes each of them as 0.
constexpr std::string_view kLineStatement =
    " INSERT INTO $$ACRTB(TB001, TB002, TB003, TB004, TB005, TB006,  TB007, TB008, TB009, TB010, "
    "TB012, TB015,  TB017, TB018, TB019, TB020, TB021, TB011, TB013, TB022, TB023, TB024, TB043,  "
    "TB044, TB045, TB046, TB047, TB048, TB049, TB050, TB051, TB052, TB039, TB040, TB041, TB042)  "
    "VALUES(:TB001, :TB002, :TB003, :TB004, :TB005, :TB006, :TB007, :TB008, :TB009, :TB010, "
    ":TB012, :TB015, :TB017, :TB018, :TB019, :TB020, :TB021, :TB011, :TB013, :TB022, :TB023, "
    ":TB024, 0.0,    0.0,    0.0,    0.0,    0.0, :TB048, '1',    0.0, :TB051, :TB052, :TB039, "
    ":TB040, :TB041, :TB042) ";

// A detail row of plain texts, by column name.
class TextRow : public SourceRow {
 public:
  // The transparent comparator lets Text look a column up by its string_view name without building
  // a string.
  explicit TextRow(std::map<std::string, std::string, std::less<>> values)
      : values_(std::move(values)) {}
  // A column the row lacks throws out_of_range, so a description that reads an unexpected column
  // fails the test.
  std::string Text(const SourceColumn& column) const override {
    const auto found = values_.find(column.name);
    if (found == values_.end()) throw std::out_of_range("no column " + std::string(column.name));
    return found->second;
  }
  // Parses the row's text, so "33.333333" binds as 33.333333 and "-0.005" keeps its sign.
  double Number(const SourceColumn& column) const override { return std::stod(Text(column)); }
  // Returns a copy with the given columns added or replaced. The return, foreign-currency and
  // out-of-window rows are built this way.
  TextRow With(std::map<std::string, std::string> changes) const {
    TextRow row = *this;
    for (auto& [name, value] : changes) row.values_[name] = value;
    return row;
  }

 private:
  std::map<std::string, std::string, std::less<>> values_;
};

// A delivery line as the detail statement gives it.
TextRow DeliveryRow(std::string line, std::string amount) {
  // MQ003 "28" marks a delivery, and TG003 falls inside the test window. The apostrophe in TH018
  // checks quote doubling in the log, and the amount fills both TH035 and TH037.
  return TextRow({{"MQ003", "28"},     {"TG001", "S201"},     {"TG002", "20240301001"},
                  {"TH003", line},     {"TG003", "20240305"}, {"TG004", "C001"},
                  {"TG005", "D01"},    {"TG011", "NTD"},      {"TG016", "1"},
                  {"TG017", "1"},      {"TG020", "note"},     {"TG026", "T26"},
                  {"TG039", "INV1"},   {"TG040", "inv2"},     {"TG044", "0.05"},
                  {"TG060", "R1"},     {"CORP", "C001"},      {"CMA003", "Customer 1"},
                  {"CMA025", "a25"},   {"CMA046", "a46"},     {"CMA071", "a71"},
                  {"PAY", "P30"},      {"TH035", amount},     {"TH036", "5"},
                  {"TH037", amount},   {"TH038", "5"},        {"TH018", "item's name"},
                  {"IMA005", "CAT1"},  {"TH008", "2"},        {"TH012", "50.00"},
                  {"TH025", "1"},      {"TH030", "pcs"},      {"TH004", "I001"},
                  {"TH005", "Item 1"}, {"TH006", "spec"},     {"TH009", "W1"}});
}

// The four due dates are not all equal, so a wrong index would show in TA020 or TA045. The
// discount 0.02 checks that TA046 comes from the facts.
HeaderFacts Facts() {
  HeaderFacts f;
  f.invoice_date = "20240331";
  f.esign_default = "N";
  f.exchange_rate = 1.0;
  f.due_dates = {Variant("20240430"), Variant("20240430"), Variant("20240501"),
                 Variant("20240502")};
  f.discount = 0.02;
  return f;
}

// Reads a header value by column name and renders it as text.
std::string HeaderText(const DocumentValues& d, std::string_view column) {
  return d.header[ReceivableHeader().Position(column)].ToText();
}
// at() makes a missing line throw instead of reading past the vector.
std::string LineText(const DocumentValues& d, size_t line, std::string_view column) {
  return d.lines.at(line)[ReceivableLine().Position(column)].ToText();
}

// A change of column order, spacing or constants in the tables shows up here. So does any change
// in the number of bound values, 53 for the header and 29 for a line.
TEST(ReceivableDocument, InsertsAreSpelledAsTheDatabaseAndTheLogReadersKnowThem) {
  EXPECT_EQ(ReceivableHeader().Statement(), kHeaderStatement);
  EXPECT_EQ(ReceivableLine().Statement(), kLineStatement);
  EXPECT_EQ(ReceivableHeader().ValueCount(), 53);
  EXPECT_EQ(ReceivableLine().ValueCount(), 29);
}

// Checks both log forms for a single included delivery row.
TEST(ReceivableDocument, LogsEachInsertWithItsValues) {
  const TextRow row = DeliveryRow("0001", "100");
  const std::vector<const SourceRow*> rows = {&row};
  const DocumentValues d =
      BuildDocument("AR01", "20240331001", Facts(), rows, [](const SourceRow&) { return true; });
  // The header's log is its statement with the values filled in.
  EXPECT_EQ(ReceivableHeader().LogText(d.header),
            LiteralStatement(kHeaderStatement, d.header,
                             {"TA010", "TA017", "TA018", "TA029", "TA030", "TA028", "TA037",
                              "TA040", "TA041", "TA042", "TA046"}));
  // The compact log drops the leading space and the $$ prefix and writes the constants as 0. Texts
  // are quoted with doubled apostrophes, and numbers appear as the source text gives them, for
  // example 50.00 and 100.
  EXPECT_EQ(ReceivableLine().LogText(d.lines.at(0)),
            "INSERT INTO ACRTB( TB001, TB002, TB003, TB004, TB005, TB006, TB007, TB008, TB009, "
            "TB010, TB012, TB015, TB017, TB018, TB019, TB020, TB021, TB011, TB013, TB022, TB023, "
            "TB024, TB043, TB044, TB045, TB046, TB047, TB048, TB049, TB050, TB051, TB052, TB039, "
            "TB040, TB041, TB042 )VALUES('AR01','20240331001','0001','1','S201','20240301001',"
            "'0001','20240305',0,0,'N',1,100,5,100,5,'D01','item''s name','CAT1',2,50.00,1,0,0,0,"
            "0,0,'pcs','1',0,100,5,'I001','Item 1','spec','W1')");
}

TEST(ReceivableDocument, BuildsHeaderAndLinesFromSourceRows) {
  const TextRow delivery1 = DeliveryRow("0001", "100");
  const TextRow delivery2 = DeliveryRow("0002", "33.333333");
  // Its TG003 "20240401" sorts after "20240331", so in_window rejects it.
  const TextRow outside = DeliveryRow("0003", "7").With({{"TG003", "20240401"}});
  const TextRow delivery4 = DeliveryRow("0004", "-0.005");
  // MQ003 29 turns TA079 and TB004 into "2", and the emptied TG039 leaves TA033 empty.
  const auto return_of = [](const TextRow& row) {
    return row.With({{"MQ003", "29"}, {"TG001", "S301"}, {"TG039", ""}, {"TG040", ""}});
  };
  const auto foreign = [](const TextRow& row) {
    return row.With({{"TG011", "USD"}, {"TG017", "2"}, {"TG044", "0.1"}});
  };
  const TextRow return1 = return_of(delivery1), return2 = return_of(delivery2);
  // Tax kind 9 should reach TA012 unchanged, with the rate still 0.05.
  const TextRow foreign1 = foreign(delivery1), tax_free = delivery1.With({{"TG017", "9"}});

  struct Line {
    std::string tb003, tb004, tb007, tb017;
  };
  struct Case {
    std::string name;
    std::vector<const SourceRow*> rows;
    // TA009 currency, TA012 tax kind, TA040 tax rate, TA079 delivery or return, TA033
    std::string ta009, ta012, ta040, ta079, ta033;
    std::vector<Line> lines;
  };
  const Case cases[] = {
      {"delivery",
       {&delivery1, &delivery2},
       "NTD",
       "1",
       "0.05",
       "1",
       "INV1",
       {{"0001", "1", "0001", "100"}, {"0002", "1", "0002", "33.333333"}}},
      {"return",
       {&return1, &return2},
       "NTD",
       "1",
       "0.05",
       "2",
       "",
       {{"0001", "2", "0001", "100"}, {"0002", "2", "0002", "33.333333"}}},
      {"foreign currency, tax kind 2",
       {&foreign1},
       "USD",
       "2",
       "0.1",
       "1",
       "INV1",
       {{"0001", "1", "0001", "100"}}},
      {"tax kind 9", {&tax_free}, "NTD", "9", "0.05", "1", "INV1", {{"0001", "1", "0001", "100"}}},
      // The row outside the window is skipped and takes no line number; amounts are copied with
      // their sign and digits, not rounded.
      {"a line skipped",
       {&delivery1, &outside, &delivery4},
       "NTD",
       "1",
       "0.05",
       "1",
       "INV1",
       {{"0001", "1", "0001", "100"}, {"0002", "1", "0004", "-0.005"}}},
  };
  // TextRow ignores the index and finds the column by name. Plain string comparison works because
  // the dates are yyyymmdd.
  const auto in_window = [](const SourceRow& row) { return row.Text({"TG003", 0}) <= "20240331"; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DocumentValues d = BuildDocument("AR01", "20240331001", Facts(), c.rows, in_window);
    EXPECT_EQ(HeaderText(d, "TA001"), "AR01");
    EXPECT_EQ(HeaderText(d, "TA002"), "20240331001");
    EXPECT_EQ(HeaderText(d, "TA003"), "20240331");
    EXPECT_EQ(HeaderText(d, "TA038"), "20240331");
    EXPECT_EQ(HeaderText(d, "TA009"), c.ta009);
    EXPECT_EQ(HeaderText(d, "TA012"), c.ta012);
    EXPECT_EQ(HeaderText(d, "TA040"), c.ta040);
    // TA040 comes from RowNumber, so it must be a double even though the row holds the text
    // "0.05".
    EXPECT_EQ(d.header[ReceivableHeader().Position("TA040")].Type(), Variant(0.0).Type());
    EXPECT_EQ(HeaderText(d, "TA079"), c.ta079);
    EXPECT_EQ(HeaderText(d, "TA033"), c.ta033);
    // The exchange rate 1.0 from the facts renders as "1".
    EXPECT_EQ(HeaderText(d, "TA010"), "1");
    EXPECT_EQ(HeaderText(d, "TA020"), "20240430");
    EXPECT_EQ(HeaderText(d, "TA045"), "20240502");
    EXPECT_EQ(HeaderText(d, "TA046"), "0.02");
    EXPECT_EQ(HeaderText(d, "TA048"), "N");
    EXPECT_EQ(HeaderText(d, "TA097"), "C001");
    // The totals start as int32 zeros and are set after the lines.
    EXPECT_EQ(d.header[ReceivableHeader().Position("TA017")].Type(), Variant(int32_t{0}).Type());
    // ASSERT stops this case when the line count differs, so the loop below never indexes a
    // missing line.
    ASSERT_EQ(d.lines.size(), c.lines.size());
    for (size_t i = 0; i < c.lines.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(LineText(d, i, "TB001"), "AR01");
      EXPECT_EQ(LineText(d, i, "TB002"), "20240331001");
      EXPECT_EQ(LineText(d, i, "TB003"), c.lines[i].tb003);
      EXPECT_EQ(LineText(d, i, "TB004"), c.lines[i].tb004);
      EXPECT_EQ(LineText(d, i, "TB007"), c.lines[i].tb007);
      EXPECT_EQ(LineText(d, i, "TB017"), c.lines[i].tb017);
      EXPECT_EQ(LineText(d, i, "TB019"), c.lines[i].tb017);
      // TB051 is SameAs TB017, so it repeats the amount; TB052 follows TB018, which is "5".
      EXPECT_EQ(LineText(d, i, "TB051"), c.lines[i].tb017);
      EXPECT_EQ(LineText(d, i, "TB052"), "5");
      // Bound from its text, as the source holds it.
      EXPECT_EQ(d.lines[i][ReceivableLine().Position("TB023")].Text(), "50.00");
    }
  }
}

// Drives the document step by step the way the job does: start, header, line, renumber, next line,
// new start.
TEST(ReceivableDocument, RenumberingChangesNumberAndHeaderTogether) {
  ReceivableDocument doc;
  doc.Start("AR01", "20240331001");
  const TextRow row = DeliveryRow("0001", "100");
  doc.FillHeader(Facts(), row);
  doc.AddLine(row);
  EXPECT_EQ(doc.LineCount(), 1);
  // Renumbering after a line has been added must update the number and TA002 together.
  doc.Renumber("20240331002");
  EXPECT_EQ(doc.Number(), "20240331002");
  EXPECT_EQ(doc.Header("TA002").ToText(), "20240331002");
  // A line added after renumbering takes the new number, and the count goes on to 2.
  EXPECT_EQ(doc.AddLine(row)[ReceivableLine().Position("TB002")].ToText(), "20240331002");
  EXPECT_EQ(doc.LineCount(), 2);
  // A new document starts without lines and with its header not inserted.
  doc.SetInsert(ReceivableDocument::Insert::kInserted);
  // Start follows SetInsert(kInserted) so the test shows it resets both the insert state and the
  // line count.
  doc.Start("AR01", "20240331003");
  EXPECT_EQ(doc.LineCount(), 0);
  EXPECT_EQ(doc.InsertState(), ReceivableDocument::Insert::kPending);
}

}  // namespace
}  // namespace tessary
