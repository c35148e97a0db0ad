// Which source documents become receivable documents, and what the documents hold.

#include <gmock/gmock.h>

#include "job_fixture.h"

namespace tessary::jobtest {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Adds a way to list which source documents the run invoiced.
class JobSelection : public JobTest {
 protected:
  // The source documents (TB006) that receivable lines of type AR01 point to, sorted.
  std::vector<std::string> InvoicedSources() {
    std::vector<std::string> out;
    for (const Row& r :
         Rows("SELECT DISTINCT TB006 FROM ACRTB WHERE TB001='AR01' ORDER BY TB006")) {
      out.push_back(r.at("TB006"));
    }
    return out;
  }
};

INSTANTIATE_TEST_SUITE_P(Engines, JobSelection, BothEngines(), EngineTestName);

TEST_P(JobSelection, DeliveriesBecomeOneDocumentEach) {
  Source a{.number = "20240301001"};
  // Positional fields follow Line's order: number, amount, tax, local amount, local tax, item,
  // quantity, price.
  a.lines = {Line{"0001", 100, 5, 100, 5, "I001", 2, 50},
             Line{"0002", 200.5, 10.03, 200.5, 10.03, "I002", 2, 50}};
  AddDelivery(a);
  Source b{.number = "20240302001", .customer = "C002", .pay = "P30"};
  // The foreign amounts 80 and 4 differ from the local amounts 2440 and 122, which shows which
  // columns take which; see the check of TA017 and TA018 below.
  b.lines = {
      Line{.number = "0001", .amount = 80, .tax = 4, .local_amount = 2440, .local_tax = 122}};
  AddDelivery(b);

  const RunResult r = Run();
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.code, "E;-1; ");
  EXPECT_EQ(r.text, Summary(2, 0));
  EXPECT_THAT(LogOutline(r.log),
              ElementsAre("ACRTA 20240331001", "ACRTB 20240331001 0001", "ACRTB 20240331001 0002",
                          "TOTALS 20240331001", "Commit !!", "ACRTA 20240331002",
                          "ACRTB 20240331002 0001", "TOTALS 20240331002", "Commit !!"));
  EXPECT_THAT(r.log[0], StartsWith("INSERT INTO ACRTA(TA001, TA002, TA003, TA004, TA005, "));
  EXPECT_THAT(r.log[0], HasSubstr(")  VALUES('AR01', '20240331001', '20240331', 'C001', 'T26', "
                                  "'', '', 'Customer One', 'NTD', 1, 'A', '1', 'N', 'N', '', '', "
                                  "0, 0, '', '20240331', '20240331', 'N', 'N', '', 0, 0, "));
  EXPECT_THAT(r.log[1], StartsWith("INSERT INTO ACRTB( TB001, TB002, TB003, TB004, TB005, "));
  EXPECT_THAT(r.log[1], HasSubstr(" TB041, TB042 )VALUES('AR01','20240331001','0001','1','S201',"
                                  "'20240301001','0001','20240315',0,0,'N',1,100,5,100,5,'D01',"
                                  "'H18','4111',"));
  // The totals update sums the two lines of the first delivery: 100 + 200.5 = 300.5 and 5 + 10.03
  // = 15.03.
  EXPECT_EQ(r.log[3],
            "UPDATE ACRTA SET TA017=300.5, TA018=15.03, TA029=300.5, TA030=15.03, TA041=300.5, "
            "TA042=15.03 WHERE TA001='AR01' AND TA002='20240331001' ");

  // Header values.
  const std::vector<Row> headers = Rows(
      "SELECT TA001, TA002, TA003, TA004, TA008, TA009, TA010, TA011, TA012, TA020, TA021, TA044, "
      "TA045, TA038, TA040, TA043, TA046, TA048, TA052, TA079, TA080, TA081, TA082, TA097, TA022, "
      "TA070, TA005, TA033, TA036, TA025, TA073, TA087, TA100, COMPANY, CREATOR, USR_GROUP, FLAG "
      "FROM ACRTA ORDER BY TA002");
  // Stops the test here, so that headers[1] below is never read from a shorter vector.
  ASSERT_EQ(headers.size(), 2u);
  const Row want_a = {{"TA001", "AR01"},
                      {"TA002", "20240331001"},
                      {"TA003", "20240331"},
                      {"TA004", "C001"},
                      {"TA008", "Customer One"},
                      {"TA009", "NTD"},
                      {"TA010", "1"},
                      {"TA011", "A"},
                      {"TA012", "1"},
                      {"TA020", "20240331"},
                      {"TA021", "20240331"},
                      {"TA044", "20240331"},
                      {"TA045", "20240331"},
                      {"TA038", "20240331"},
                      {"TA040", "0.05"},
                      {"TA043", ""},
                      {"TA046", "0"},
                      {"TA048", "N"},
                      {"TA052", "R1"},
                      {"TA079", "1"},
                      {"TA080", "A25"},
                      {"TA081", "A46"},
                      {"TA082", "A71"},
                      {"TA097", "C001"},
                      {"TA022", "remark 20240301001"},
                      {"TA070", "D01"},
                      {"TA005", "T26"},
                      {"TA033", "INV"},
                      {"TA036", "T40"},
                      {"TA025", "N"},
                      {"TA073", "N"},
                      {"TA087", "1"},
                      {"TA100", "1"},
                      {"COMPANY", "DEMO"},
                      {"CREATOR", "U01"},
                      {"USR_GROUP", "G1"},
                      {"FLAG", "1"}};
  EXPECT_EQ(headers[0], want_a);
  // The second customer is invoiced to the customer it names, and its payment term gives the
  // due dates: 30 days, month end + 10 days, discount 10 days at 2 %.
  const Row& b_row = headers[1];
  EXPECT_EQ(b_row.at("TA004"), "C001");
  EXPECT_EQ(b_row.at("TA097"), "C002");
  EXPECT_EQ(b_row.at("TA008"), "Customer Two");
  EXPECT_EQ(b_row.at("TA043"), "P30");
  // 20240331 plus 30 days gives 20240430; the end of March plus 10 days gives 20240410 for the
  // other three dates.
  EXPECT_EQ(b_row.at("TA020"), "20240430");
  EXPECT_EQ(b_row.at("TA021"), "20240410");
  EXPECT_EQ(b_row.at("TA044"), "20240410");
  EXPECT_EQ(b_row.at("TA045"), "20240410");
  EXPECT_EQ(b_row.at("TA046"), "0.02");
  EXPECT_EQ(b_row.at("TA080"), "B25");

  // Line values.
  const std::vector<Row> lines = Rows(
      "SELECT TB002, TB003, TB004, TB005, TB006, TB007, TB008, TB011, TB012, TB013, TB015, TB017, "
      "TB018, TB019, TB020, TB021, TB022, TB023, TB024, TB039, TB040, TB041, TB042, TB048, TB049, "
      "TB051, TB052 FROM ACRTB ORDER BY TB002, TB003");
  ASSERT_EQ(lines.size(), 3u);
  const Row want_line = {
      {"TB002", "20240331001"}, {"TB003", "0002"},  {"TB004", "1"},        {"TB005", "S201"},
      {"TB006", "20240301001"}, {"TB007", "0002"},  {"TB008", "20240315"}, {"TB011", "H18"},
      {"TB012", "N"},           {"TB013", "4111"},  {"TB015", "1"},        {"TB017", "200.5"},
      {"TB018", "10.03"},       {"TB019", "200.5"}, {"TB020", "10.03"},    {"TB021", "D01"},
      {"TB022", "2"},           {"TB023", "50"},    {"TB024", "1"},        {"TB039", "I002"},
      {"TB040", "Item I002"},   {"TB041", "spec"},  {"TB042", "PCS"},      {"TB048", "H30"},
      {"TB049", "1"},           {"TB051", "200.5"}, {"TB052", "10.03"}};
  EXPECT_EQ(lines[1], want_line);

  // Totals are the sums of the lines.
  EXPECT_EQ(Value("SELECT TA029, TA030, TA017, TA018, TA041, TA042 FROM ACRTA ORDER BY TA002"),
            "300.5/15.03/300.5/15.03/300.5/15.03");
  // Counts the headers whose stored totals differ from the sums of their lines: TA029/TA030
  // against TB017/TB018, TA017 against TB019 and TA042 against TB020. Value reads the single
  // count.
  EXPECT_EQ(Value("SELECT COUNT(*) FROM ACRTA WHERE TA029 <> (SELECT SUM(TB017) FROM ACRTB WHERE "
                  "TB001=TA001 AND TB002=TA002) OR TA030 <> (SELECT SUM(TB018) FROM ACRTB WHERE "
                  "TB001=TA001 AND TB002=TA002) OR TA017 <> (SELECT SUM(TB019) FROM ACRTB WHERE "
                  "TB001=TA001 AND TB002=TA002) OR TA042 <> (SELECT SUM(TB020) FROM ACRTB WHERE "
                  "TB001=TA001 AND TB002=TA002)"),
            "0");
  // The second delivery's TA017 and TA018 hold the local amounts 2440 and 122, not the foreign 80
  // and 4.
  EXPECT_EQ(Value("SELECT TA017, TA018 FROM ACRTA WHERE TA002='20240331002'"), "2440/122");

  // A second run finds nothing left to invoice.
  const RunResult again = Run();
  // Every source line now has a live receivable line, so the run reports that nothing matched and
  // adds no rows.
  EXPECT_EQ(again.text, "无符合的信息!!; " + Summary(0, 0));
  EXPECT_EQ(Count("ACRTA"), 2);
  EXPECT_EQ(Count("ACRTB"), 3);
}

TEST_P(JobSelection, ReturnsKeepTheirSignsAndAreMarkedAsReturns) {
  Source r{.type = "S301", .number = "20240310001"};
  r.lines = {
      Line{.number = "0001"},
      Line{.number = "0002", .amount = -20, .tax = -1, .local_amount = -20, .local_tax = -1}};
  AddReturn(r);

  // Option 5 set to [2] selects returns only.
  const RunResult result = Run({{5, {2}}});
  EXPECT_EQ(result.text, Summary(1, 0));
  // TA079 2 marks a return, and TA033 and TA036 stay empty. The totals add the signed lines: 100 -
  // 20 = 80 and 5 - 1 = 4.
  EXPECT_EQ(Value("SELECT TA079, TA033, TA036, TA029, TA030 FROM ACRTA"), "2///80/4");
  EXPECT_EQ(Values("SELECT TB003, TB004, TB005, TB007, TB013, TB017, TB051, TB024 FROM ACRTB "
                   "ORDER BY TB003"),
            "0001/2/S301/0001/4171/100/100/1 0002/2/S301/0002/4171/-20/-20/1");
}

TEST_P(JobSelection, SourceKindOptionPicksDeliveriesReturnsOrBoth) {
  AddDelivery(Source{.number = "20240301001"});
  AddReturn(Source{.type = "S301", .number = "20240302001"});
  struct Case {
    nlohmann::json kind;
    std::vector<std::string> want;
  };
  // Option 5 takes an array of one number or a plain string; kind 3 gives both deliveries and
  // returns.
  const Case kCases[] = {
      {{1}, {"20240301001"}},
      {{2}, {"20240302001"}},
      {{3}, {"20240301001", "20240302001"}},
      {"3", {"20240301001", "20240302001"}},  // a single value instead of an array
      {"2", {"20240302001"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.kind.dump());
    ClearInvoices();
    const RunResult r = Run({{5, c.kind}});
    EXPECT_EQ(r.text, Summary(static_cast<int>(c.want.size()), 0));
    EXPECT_EQ(InvoicedSources(), c.want);
  }
}

TEST_P(JobSelection, EachSelectionOptionFiltersDeliveriesAndReturns) {
  AddDelivery(Source{.number = "20240301001", .date = "20240301"});
  AddDelivery(Source{.type = "S202",
                     .number = "20240305001",
                     .date = "20240305",
                     .customer = "C002",
                     .currency = "USD",
                     .invoice_kind = "B",
                     .tax_kind = "9",
                     .salesperson = "S02"});
  AddDelivery(Source{.number = "20240320001",
                     .date = "20240320",
                     .invoice_kind = "C",
                     .tax_kind = "2",
                     .salesperson = "S03"});
  AddReturn(Source{.type = "S301",
                   .number = "20240306001",
                   .date = "20240306",
                   .customer = "C002",
                   .invoice_kind = "B",
                   .salesperson = "S02"});
  const std::string a = "20240301001", b = "20240305001", c = "20240320001", d = "20240306001";
  struct Case {
    int option;
    nlohmann::json value;
    std::vector<std::string> want;
  };
  // Option 0 here stands for a run with the default options, which invoices all four documents.
  const Case kCases[] = {
      {0, "", {a, b, d, c}},
      {6, {"S202", "S202"}, {b}},
      {6, {"\x05", "S202", "S301"}, {b, d}},  // a list
      {15, {"20240301001", "20240305001"}, {a, b}},
      {14, {"S02", "S02"}, {b, d}},
      {14, {"\x04", "", "S01"}, {a}},  // a marked range with its upper bound only
      {2, {"20240302", "20240331"}, {b, d, c}},
      {7, {"C002", "C002"}, {b, d}},
      {9, "USD", {b}},
      {10, "BC", {b, d}},  // only the first letter counts
      {10, "E", {a, b, d, c}},
      {11, {5}, {b}},  // 5 selects tax kind 9
      {11, {2}, {c}},
      {11, {0}, {a, b, d, c}},
      {4, "25", {b, d}},  // the customer's closing day
      // Texts compare as on SQL Server: without letter case, without trailing blanks.
      {6, {"s202", "s202 "}, {b}},
      {7, {"\x05", "c002  "}, {b, d}},
      {9, "usd ", {b}},
      {14, {"s02", ""}, {b, d, c}},
  };
  for (const Case& k : kCases) {
    SCOPED_TRACE(std::to_string(k.option) + " = " + k.value.dump());
    ClearInvoices();
    const RunResult r = k.option == 0 ? Run() : Run({{k.option, k.value}});
    EXPECT_EQ(r.error, "");
    std::vector<std::string> want = k.want;
    // The table lists the documents in an order chosen for reading; InvoicedSources returns them
    // sorted by number.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(InvoicedSources(), want);
  }
}

TEST_P(JobSelection, TheUserIsFoundWithoutRegardToLetterCase) {
  // The group G1 is found through the U01 row, while CREATOR keeps the spelling the run was given.
  user_ = "u01";  // the user row holds U01
  AddDelivery(Source{.number = "20240301001"});
  const RunResult r = Run();
  EXPECT_EQ(r.text, Summary(1, 0));
  EXPECT_EQ(Value("SELECT USR_GROUP || '/' || CREATOR FROM ACRTA"), "G1/u01");
  EXPECT_EQ(Value("SELECT USR_GROUP || '/' || CREATOR FROM ACRTB"), "G1/u01");
}

TEST_P(JobSelection, TextsAnotherClientWritesWithTrailingBlanksStillJoin) {
  AddDelivery(Source{.number = "20240301001"});
  // A plain client pads the customer, as a fixed-width column of another program does.
  Sql("UPDATE COPTG SET TG004 = 'C001 ' WHERE TG002 = '20240301001'");
  // Shows how the padded customer reads back through ||; the run must still join it to customer
  // C001's master row.
  EXPECT_EQ(Value("SELECT TG004 || '|' FROM COPTG"), "C001|");
  const RunResult r = Run();
  EXPECT_EQ(r.text, Summary(1, 0));
  EXPECT_EQ(Value("SELECT TA004 || '/' || TA008 FROM ACRTA"), "C001/Customer One");
}

TEST_P(JobSelection, QuotesInTextOptionsAreData) {
  // Adds an exchange rate of 2 for currency N'T, so the header's TA010 shows the rate was looked
  // up through the quoted code.
  Sql("INSERT INTO CMSXR (XR001, XR002, XR003, XR004) VALUES ('N''T', 'I', '20240101', 2);");
  AddDelivery(Source{.number = "20240301001", .currency = "N'T"});
  AddDelivery(Source{.number = "20240302001"});

  // The whole text, quotes included, is compared as a closing day, which no customer has, so
  // nothing is selected.
  RunResult r = Run({{4, "2' OR '1'='1"}});
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.text, "无符合的信息!!; " + Summary(0, 0));

  // Only the first delivery has currency N'T.
  r = Run({{9, "N'T"}});
  EXPECT_EQ(r.text, Summary(1, 0));
  EXPECT_EQ(InvoicedSources(), std::vector<std::string>{"20240301001"});
  EXPECT_EQ(Value("SELECT TA009, TA010 FROM ACRTA"), "N'T/2");
}

TEST_P(JobSelection, TheTableMarkerInAnOptionValueIsData) {
  Sql("INSERT INTO COPMA (MA001, MA002, MA003, MA043) VALUES ('C$$5', 'Five', 'Customer $$', '0')");
  AddDelivery(Source{.number = "20240301001", .customer = "C$$5"});
  AddDelivery(Source{.number = "20240302001"});
  // In byte order '$' sorts before the digits, so C$$5 lies between C$$1 and C$$9 while C001 lies
  // above C$$9.
  const RunResult r = Run({{7, nlohmann::json::array({"C$$1", "C$$9"})}});
  EXPECT_EQ(r.text, Summary(1, 0));
  EXPECT_EQ(InvoicedSources(), std::vector<std::string>{"20240301001"});
  EXPECT_EQ(Value("SELECT TA004 || '/' || TA008 FROM ACRTA"), "C$$5/Customer $$");
}

TEST_P(JobSelection, OnlyLinesWithoutALiveReceivableLineAreInvoiced) {
  Source partial{.number = "20240301001", .lines = {}};
  // Four lines with amounts 10, 20, 30 and 40, taken from the last digit of each line number.
  for (const char* n : {"0001", "0002", "0003", "0004"}) {
    partial.lines.push_back(Line{.number = n, .amount = 10.0 * (n[3] - '0')});
  }
  AddDelivery(partial);
  Source done{.number = "20240302001"};
  AddDelivery(done);
  // Line 3 and the whole second delivery are invoiced; line 2 only by a voided line.
  Sql("INSERT INTO ACRTB (TB001, TB002, TB003, TB005, TB006, TB007, TB012) VALUES "
      "('AR09', 'OLD', '0001', 'S201', '20240301001', '0003', 'N'),"
      "('AR09', 'OLD', '0002', 'S201', '20240301001', '0002', 'V'),"
      "('AR09', 'OLD', '0003', 'S201', '20240302001', '0001', 'Y');");

  const RunResult r = Run();
  EXPECT_EQ(r.text, Summary(1, 0));
  // The receivable lines are renumbered 0001 to 0003, while TB007 keeps the source line numbers;
  // the total is 10 + 20 + 40 = 70.
  EXPECT_EQ(Values("SELECT TB003 || '<-' || TB007 FROM ACRTB WHERE TB001='AR01' ORDER BY TB003"),
            "0001<-0001 0002<-0002 0003<-0004");
  EXPECT_EQ(Value("SELECT TA029 FROM ACRTA WHERE TA001='AR01'"), "70");
}

TEST_P(JobSelection, DocumentsOfAnotherCompanysRouteAreSkippedSilently) {
  AddDelivery(Source{.number = "20240301001", .route = "R2"});  // last route step: OTHER
  AddDelivery(Source{.number = "20240302001", .route = "R3"});  // no route row
  AddDelivery(Source{.number = "20240303001"});

  const RunResult r = Run();
  EXPECT_EQ(r.text, Summary(1, 0));
  EXPECT_EQ(InvoicedSources(), std::vector<std::string>{"20240303001"});
  // The deliveries on routes R2 and R3 leave no lines in the log and count as neither commit nor
  // rollback.
  EXPECT_THAT(LogOutline(r.log), ElementsAre("ACRTA 20240331001", "ACRTB 20240331001 0001",
                                             "TOTALS 20240331001", "Commit !!"));
}

TEST_P(JobSelection, NoCandidatesIsReported) {
  AddDelivery(Source{.number = "20240301001", .approved = "N"});
  AddReturn(Source{.type = "S301", .number = "20240302001", .approved = "N"});

  const RunResult r = Run();
  EXPECT_EQ(r.error, "");
  // Here the code holds two "E;-1; " entries, where the run in DeliveriesBecomeOneDocumentEach
  // held one.
  EXPECT_EQ(r.code, "E;-1; E;-1; ");
  EXPECT_EQ(r.text, "无符合的信息!!; " + Summary(0, 0));
  // The log holds only the message that nothing matched.
  EXPECT_THAT(r.log, ElementsAre("无符合的信息!!; "));
  EXPECT_EQ(Count("ACRTA"), 0);
}

}  // namespace
}  // namespace tessary::jobtest
