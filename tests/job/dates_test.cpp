// Closing-day windows (date mode 2) and invoice dates.

#include <gmock/gmock.h>

#include "job_fixture.h"

namespace tessary::jobtest {
namespace {

using JobDates = JobTest;

INSTANTIATE_TEST_SUITE_P(Engines, JobDates, BothEngines(), EngineTestName);

// Runs in date mode 2 (key 1) for period 202403 (key 3) with no invoice date (key 13), as the keys
// are used in InvoiceDatesPastTheMonthEnd. Five of the nine deliveries fall in a window. Each
// invoice is dated with its window's closing day. The invoice number is that date plus a sequence
// that restarts for each date: the two C003 invoices get 20240325001 and 002, and the three C001
// ones get 20240331001 to 003.
TEST_P(JobDates, ClosingDayWindowsPickDocumentsAndGiveTheInvoiceDate) {
  // C003 closes on the 25th: 202403 runs from 20240226 to 20240325. C001 closes at the month
  // end: 20240301 to 20240331.
  for (const char* date : {"20240225", "20240226", "20240325", "20240326"}) {
    // The source number is the date followed by a digit for the customer, so ordering by TB006
    // orders by date and shows whose delivery each row is.
    AddDelivery(Source{.number = std::string(date) + "3", .date = date, .customer = "C003"});
  }
  for (const char* date : {"20240229", "20240301", "20240331", "20240401"}) {
    AddDelivery(Source{.number = std::string(date) + "1", .date = date});
  }
  // C002 closes on the 25th too, but its invoices go to C001, whose closing day counts.
  AddDelivery(Source{.number = "202403302", .date = "20240330", .customer = "C002"});
  const RunResult r = Run({{1, {"2"}}, {3, "202403"}, {13, ""}});
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.text, Summary(5, 0));
  // Rows are ordered by source number. The first C003 window delivery (20240226) takes
  // 20240325001. The C002 delivery (202403302) is dated 20240331 and numbered between the two C001
  // deliveries, as C001's window decides.
  EXPECT_EQ(Values("SELECT TB006 || ':' || TA003 || ':' || TA002 FROM ACRTA JOIN ACRTB ON "
                   "TB001=TA001 AND TB002=TA002 ORDER BY TB006"),
            "202402263:20240325:20240325001 202403011:20240331:20240331001 "
            "202403253:20240325:20240325002 202403302:20240331:20240331002 "
            "202403311:20240331:20240331003");
}

// With a closing day of 25, D1 (20240227) would fall in the window and D2 (20240330) would not.
// Read as the month end, the window is 20240301 to 20240331, so only D2 is invoiced, dated
// 20240331.
TEST_P(JobDates, AClosingDayThatIsNoWholeNumberIsTheMonthEnd) {
  Sql("UPDATE COPMA SET MA043='25.5' WHERE MA001='C003'");
  AddDelivery(Source{.number = "D1", .date = "20240227", .customer = "C003"});
  AddDelivery(Source{.number = "D2", .date = "20240330", .customer = "C003"});
  const RunResult r = Run({{1, {"2"}}, {3, "202403"}, {13, ""}});
  EXPECT_EQ(r.text, Summary(1, 0));
  EXPECT_EQ(Value("SELECT TB006 || ':' || TA003 FROM ACRTA JOIN ACRTB ON TB001=TA001 AND "
                  "TB002=TA002"),
            "D2:20240331");
}

// SYS013 is the closing date: a customer period that ends on or before it gets no invoice. At
// 20240331 both periods are closed. At 20240325 only C3's period (ending 20240325) is closed. At
// 20240324 neither is.
TEST_P(JobDates, PeriodsUpToTheClosingDateGetNoInvoices) {
  AddDelivery(Source{.number = "C1", .date = "20240310"});                      // ends 20240331
  AddDelivery(Source{.number = "C3", .date = "20240310", .customer = "C003"});  // ends 20240325
  struct Case {
    std::string closing_date;
    std::vector<std::string> want;
  };
  const Case kCases[] = {
      {"20240331", {}},
      {"20240325", {"C1"}},
      {"20240324", {"C1", "C3"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.closing_date);
    // Each case starts with no invoices over the same two deliveries, so each expectation counts
    // only that case's run.
    ClearInvoices();
    SetSetting("SYS013", c.closing_date);
    const RunResult r = Run({{1, "2"}, {3, "202403"}});
    EXPECT_EQ(r.text, Summary(static_cast<int>(c.want.size()), 0));
    std::vector<std::string> got;
    for (const Row& row : Rows("SELECT TB006 FROM ACRTB ORDER BY TB006"))
      got.push_back(row.at("TB006"));
    EXPECT_EQ(got, c.want);
    // Each accepted document writes four log lines, so two documents give 8 lines.
    EXPECT_EQ(r.log.size(), 4 * c.want.size());  // rejected documents leave no line
  }
}

TEST_P(JobDates, InvoiceDatesPastTheMonthEndAreCorrected) {
  // A closing date far in the past, so no period in these cases is closed.
  SetSetting("SYS013", "20000101");
  struct Case {
    std::string mode, period, closing_day, invoice_date, source_date;
    std::string want;
  };
  // Mode 2 dates the invoice at the period's closing day. A closing day of 0 or 31 gives the last
  // day of the month: 29 in leap 2024, 28 in 2023, 30 in April. Mode 1 takes the given invoice
  // date and pulls 20240230 and 20240431 back to 20240229 and 20240430.
  const Case kCases[] = {
      {"2", "202402", "0", "", "20240215", "20240229"},
      {"2", "202302", "0", "", "20230215", "20230228"},
      {"2", "202404", "31", "", "20240415", "20240430"},
      {"1", "", "0", "20240230", "20240215", "20240229"},
      {"1", "", "0", "20240431", "20240415", "20240430"},
  };
  int n = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.mode + " " + c.period + " " + c.invoice_date);
    Sql("UPDATE COPMA SET MA043='" + c.closing_day + "' WHERE MA001='C001'");
    // Invoices are not cleared between cases, so each case uses its own source number, M1 to M5,
    // to find its invoice.
    const std::string number = "M" + std::to_string(++n);
    AddDelivery(Source{.number = number, .date = c.source_date});
    const RunResult r = Run({{1, c.mode}, {3, c.period}, {13, c.invoice_date}});
    EXPECT_EQ(r.text, Summary(1, 0));
    // The number carries the corrected date too.
    EXPECT_EQ(Value("SELECT TA003 || '/' || TA038 || '/' || TA020 || '/' || substr(TA002, 1, 8) "
                    "FROM ACRTA JOIN ACRTB ON TB001=TA001 AND TB002=TA002 WHERE TB006='" +
                    number + "'"),
              c.want + "/" + c.want + "/" + c.want + "/" + c.want);
  }
}

}  // namespace
}  // namespace tessary::jobtest
