// The run report on crafted installations: every way a source document can end in a run (a
// document committed or rolled back, and each reason a candidate is skipped) appears in the
// report with its particulars, for a run and for a preview of it.

#include <gmock/gmock.h>

#include <cstdlib>
#include <fstream>
#include <set>

#include "../job/job_fixture.h"
#include "host_process.h"

namespace tessary::jobtest {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using ::testing::HasSubstr;

class RunReportTest : public JobTest {
 protected:
  // Runs the job (or a preview of it) with a report; the report's records.
  // With status given, the host's exit status goes there too.
  std::vector<json> RunWithReport(const std::map<int, json>& options, bool preview = false,
                                  int* status = nullptr) {
    const fs::path report = inst_.directory / "report.jsonl";
    std::vector<std::string> args = {
        "run",          "--registry", inst_.registry_file.string(), "--module",
        SORV07_MODULE,  "--params",   Params(1, options).dump(),    "--report",
        report.string()};
    if (preview) args.push_back("--preview");
    const e2e::HostResult r = e2e::RunHost(args, inst_.directory);
    if (status != nullptr) *status = r.status;
    std::vector<json> records;
    std::ifstream in(report);
    for (std::string line; std::getline(in, line);) records.push_back(json::parse(line));
    // The job ran (whatever it came to), and the report's end says how, as the exit status does.
    EXPECT_TRUE(r.status == 0 || r.status == 3 || r.status == 4) << r.output << r.errors;
    if (!records.empty() && records.back().value("record", "") == "end") {
      EXPECT_EQ(records.back().value("exitStatus", -1), r.status);
    }
    return records;
  }

  void ClearSources() {
    Sql("DELETE FROM COPTH; DELETE FROM COPTG; DELETE FROM COPTJ; DELETE FROM COPTI; "
        "DELETE FROM ACRTB; DELETE FROM ACRTA;");
  }
};

// A document record in short: "<source number> <outcome>[ <reason>]".
std::string Outline(const json& doc) {
  std::string text =
      doc["source"]["number"].get<std::string>() + " " + doc["outcome"].get<std::string>();
  if (doc.contains("reason")) text += " " + doc["reason"].get<std::string>();
  return text;
}

TEST_P(RunReportTest, EveryOutcomeAndSkipReasonIsReportedWithItsParticulars) {
  struct Case {
    std::string name;
    std::function<void()> craft;  // sources and settings, on an installation without any
    std::map<int, json> options;
    std::vector<std::string> want;  // Outline of each document record, in order
  };
  const std::vector<Case> cases = {
      {"routes, errors and refused rows",
       [this] {
         AddDelivery(Source{.number = "A001", .route = "R2"});      // invoiced by OTHER
         AddDelivery(Source{.number = "A002", .currency = "EUR"});  // no exchange rate
         AddDelivery(Source{.number = "A003"});
         AddDelivery(Source{.number = "A004"});
         AddReturn(Source{.type = "S301", .number = "A005"});
         RefuseInsert("ACRTB", "NEW.TB006 = 'A004'", "refused by the test");
       },
       {},
       {"A001 skipped otherCompanyRoute", "A002 skipped error", "A003 committed", "A004 rolledBack",
        "A005 committed"}},
      {"closing-day windows",
       [this] {
         // Customer C003 closes on the 25th: the window of 202403 is 20240226 to 20240325.
         AddDelivery(Source{.number = "B001", .date = "20240328", .customer = "C003"});
         AddDelivery(Source{.number = "B002", .date = "20240320", .customer = "C003"});
       },
       {{1, json::array({"2"})}, {3, "202403"}},
       {"B001 skipped outsideClosingWindow", "B002 committed"}},
      {"another run invoicing the lines",
       [this] {
         // At the first number asked for, another run invoices every open line.
         UseTestServer("ValidatorS.Class1");
         setenv("SORV07_TEST_NUMBERS", "NEXT", 1);
         setenv("SORV07_TEST_TAKE_LINES", "1", 1);
         AddDelivery(Source{.number = "C001"});
         AddDelivery(Source{.number = "C002"});
       },
       {},
       {"C001 skipped linesInvoicedMeanwhile", "C002 skipped linesNoLongerOpen"}},
      {"numbers running out",
       [this] {
         unsetenv("SORV07_TEST_TAKE_LINES");
         setenv("SORV07_TEST_NUMBERS", "NEXT,UNKNOWN", 1);
         AddDelivery(Source{.number = "D001"});
         AddDelivery(Source{.number = "D002"});
         AddDelivery(Source{.number = "D003"});  // never met: the run ends before it
       },
       {},
       {"D001 committed", "D002 skipped noNumber"}},
  };
  std::set<std::string> reasons;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool preview : {true, false}) {
      SCOPED_TRACE(preview ? "preview" : "run");
      ClearSources();
      c.craft();
      const std::vector<json> records = RunWithReport(c.options, preview);
      ASSERT_GE(records.size(), 2u);
      std::vector<std::string> outlines;
      for (const json& r : records) {
        if (r["record"] != "document") continue;
        outlines.push_back(Outline(r));
        if (r.contains("reason")) reasons.insert(r["reason"].get<std::string>());
        EXPECT_FALSE(r.contains("reason") && r["reasonText"].get<std::string>().empty());
      }
      EXPECT_EQ(outlines, c.want);
      const json& end = records.back();
      ASSERT_EQ(end["record"], "end");
      EXPECT_EQ(end["documents"], c.want.size());
      EXPECT_EQ(Count("ACRTA") - (c.name == "another run invoicing the lines" ? 1 : 0),
                preview ? 0 : end["counts"]["committed"].get<int>());
    }
  }
  unsetenv("SORV07_TEST_NUMBERS");
  EXPECT_EQ(reasons,
            (std::set<std::string>{"otherCompanyRoute", "error", "outsideClosingWindow",
                                   "linesInvoicedMeanwhile", "linesNoLongerOpen", "noNumber"}));
}

TEST_P(RunReportTest, RecordsCarryWhatTheRunKnewOfEachDocument) {
  RefuseInsert("ACRTB", "NEW.TB006 = 'E004'", "refused by the test");
  AddDelivery(Source{.number = "E001",
                     .customer = "C002",
                     .pay = "P30",
                     .lines = {Line{.number = "0001", .amount = 100.5, .tax = 5.03},
                               Line{.number = "0002", .amount = 200, .tax = 10}}});
  AddDelivery(Source{.number = "E002", .route = "R2"});
  AddDelivery(Source{.number = "E003", .currency = "EUR"});
  AddDelivery(Source{.number = "E004"});
  const std::vector<json> records = RunWithReport({});
  ASSERT_EQ(records.size(), 6u);
  // The customer C002 is invoiced as C001; the payment term P30 gives the due dates.
  EXPECT_EQ(records[1]["source"], json({{"kind", "delivery"},
                                        {"type", "S201"},
                                        {"number", "E001"},
                                        {"customer", "C002"},
                                        {"currency", "NTD"}}));
  // The tax as the header holds it: 5.03 + 10 in floating point on SQLite, an exact decimal on
  // PostgreSQL.
  json document = records[1]["document"];
  EXPECT_NEAR(document["tax"].get<double>(), 15.03, 1e-9);
  EXPECT_EQ(Value("SELECT TA030 FROM ACRTA"), "15.03");
  document.erase("tax");
  EXPECT_EQ(document, json({{"type", "AR01"},
                            {"number", "20240331001"},
                            {"customer", "C001"},
                            {"invoiceDate", "20240331"},
                            {"dueDates", {"20240430", "20240410", "20240410", "20240410"}},
                            {"lines", 2},
                            {"amount", 300.5},
                            {"localAmount", 200.0},
                            {"localTax", 10.0}}));
  EXPECT_EQ(records[2]["detail"], "route \"R2\" is invoiced by company database OTHER");
  EXPECT_THAT(records[3]["detail"].get<std::string>(),
              HasSubstr("ExchangeRate: no rate of kind 'I' for currency 'EUR'"));
  EXPECT_THAT(records[4]["error"].get<std::string>(), HasSubstr("refused by the test"));
  EXPECT_EQ(records[4]["document"], json({{"type", "AR01"}, {"number", "20240331002"}}));
  EXPECT_EQ(records[5]["currencies"]["NTD"]["amount"], 300.5);
}

TEST_P(RunReportTest, EachFailedSubmissionHasARecordAHostCanCount) {
  Sql("UPDATE CMSMQ SET MQ015='Y' WHERE MQ001='AR01'");  // approval
  Refuse("UPDATE", "ACRTA", "NEW.TA025 = 'Y'", "refused by the test");
  AddDelivery(Source{.number = "F001"});
  AddDelivery(Source{.number = "F002"});
  int status = 0;
  const std::vector<json> records = RunWithReport({}, false, &status);
  ASSERT_EQ(records.size(), 6u);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const json& r = records[3 + i];
    EXPECT_EQ(r.size(), 5u) << r.dump();
    EXPECT_EQ(r["record"], "submission");
    EXPECT_EQ(r["outcome"], "failed");
    EXPECT_EQ(r["type"], "AR01");
    EXPECT_EQ(r["number"], "2024033100" + std::to_string(i + 1));
    EXPECT_THAT(r["reason"].get<std::string>(), HasSubstr("refused by the test"));
  }
  EXPECT_THAT(records[5]["resultText"].get<std::string>(),
              HasSubstr("Sorv07: 2 of 2 documents were not approved"));
  // The host counts them and says the run did less than asked.
  EXPECT_EQ(status, 4);
  EXPECT_EQ(records[5].value("approvalsFailed", 0), 2) << records[5].dump();
}

INSTANTIATE_TEST_SUITE_P(Engines, RunReportTest, BothEngines(), EngineTestName);

}  // namespace
}  // namespace tessary::jobtest
