#include "host/report_command.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/run_report.h"
#include "platform/exception.h"

namespace tessary::host {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::ThrowsMessage;

json Committed(int seq, const std::string& currency, double amount, double tax) {
  return {{"record", "document"},
          {"seq", seq},
          {"source",
           {{"kind", "delivery"},
            {"type", "S201"},
            {"number", "N" + std::to_string(seq)},
            {"customer", "C001"},
            {"currency", currency}}},
          {"outcome", "committed"},
          {"document",
           {{"type", "AR01"},
            {"number", "20240331" + std::to_string(seq)},
            {"customer", "C001"},
            {"invoiceDate", "20240331"},
            {"dueDates", {"20240430", "20240410", "20240331", "20240410"}},
            {"lines", 2},
            {"amount", amount},
            {"tax", tax},
            {"localAmount", amount * 2},
            {"localTax", tax * 2}}}};
}

json Skipped(int seq, const std::string& reason) {
  return {{"record", "document"},
          {"seq", seq},
          {"source", {{"kind", nullptr}, {"type", "S201"}, {"number", "N" + std::to_string(seq)}}},
          {"outcome", "skipped"},
          {"reason", reason},
          {"reasonText", "because of " + reason}};
}

json RolledBack(int seq, const std::string& error) {
  return {{"record", "document"},
          {"seq", seq},
          {"source",
           {{"kind", "return"},
            {"type", "S301"},
            {"number", "R" + std::to_string(seq)},
            {"customer", "<C&9>"},
            {"currency", "USD"}}},
          {"outcome", "rolledBack"},
          {"error", error},
          {"document", {{"type", "AR01"}, {"number", "X1"}}}};
}

std::string Lines(const std::vector<json>& records) {
  std::string text;
  for (const json& r : records) text += r.dump() + "\n";
  return text;
}

const json kRun = {{"record", "run"},     {"format", 1},
                   {"preview", false},    {"started", "2024-03-31T10:00:00+08:00"},
                   {"program", "Sorv07"}, {"queue", "Q1"},
                   {"company", "DEMO"},   {"database", "DEMO"},
                   {"user", "ADMIN"}};

TEST(ReportTotals, CountsOutcomesAndSumsCommittedDocumentsPerCurrency) {
  ReportTotals totals;
  for (const json& r :
       {Committed(1, "NTD", 0.1, 0.01), Committed(2, "NTD", 0.2, 0.02),
        Committed(3, "USD", 10.5, 0), Skipped(4, "otherCompanyRoute"),
        Skipped(5, "otherCompanyRoute"), Skipped(6, "noNumber"), RolledBack(7, "boom"),
        json{{"record", "leftover"}, {"state", "waiting"}}, kRun}) {
    totals.Add(r);
  }
  const json j = totals.ToJson();
  EXPECT_EQ(j["documents"], 7);
  EXPECT_EQ(j["counts"], json({{"committed", 3}, {"rolledBack", 1}, {"skipped", 3}}));
  EXPECT_EQ(j["skipReasons"], json({{"noNumber", 1}, {"otherCompanyRoute", 2}}));
  // Rounded to 6 decimals: 0.1 + 0.2 is 0.3, not 0.30000000000000004.
  EXPECT_EQ(j["currencies"]["NTD"], json({{"documents", 2},
                                          {"amount", 0.3},
                                          {"tax", 0.03},
                                          {"localAmount", 0.6},
                                          {"localTax", 0.06}}));
  EXPECT_EQ(j["currencies"]["USD"]["documents"], 1);
  EXPECT_FALSE(j["currencies"].contains("")) << "rolled-back documents add nothing";
  EXPECT_EQ(j["leftovers"], json({{"waiting", 1}}));
}

TEST(ReadRunReport, TakesAnInterruptedReportAndRefusesOthers) {
  // A run killed while writing its last line.
  std::istringstream cut(Lines({kRun, Committed(1, "NTD", 100, 5)}) + R"({"record":"docu)");
  const RunReportData r = ReadRunReport(cut, "r.jsonl");
  EXPECT_TRUE(r.cut_short);
  EXPECT_FALSE(r.end);
  EXPECT_EQ(r.documents.size(), 1u);
  EXPECT_THAT(ReportSummary(r),
              HasSubstr("not finished: the report ends after 1 document (the run was "
                        "interrupted; its last, incomplete line is left out)"));

  struct Case {
    std::string text, error;
  };
  const Case kCases[] = {
      {"", "r.jsonl is not a run report: it is empty"},
      {Lines({Committed(1, "NTD", 1, 0)}), "r.jsonl is not a run report: its first record"},
      {Lines({kRun}) + "garbage\n" + Lines({Committed(1, "NTD", 1, 0)}),
       "r.jsonl: line 2 is not a JSON object: not JSON"},
      {Lines({kRun}) + "[1]\n\n" + Lines({Committed(1, "NTD", 1, 0)}),
       "r.jsonl: line 2 is not a JSON object: a JSON value, not an object"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    std::istringstream in(c.text);
    EXPECT_THAT([&] { ReadRunReport(in, "r.jsonl"); },
                ThrowsMessage<Exception>(HasSubstr(c.error)));
  }
}

TEST(ReportSummary, TellsTheResultTheCountsTheSumsAndTheRolledBackDocuments) {
  json end = {
      {"record", "end"},        {"finished", "2024-03-31T10:01:00+08:00"},
      {"resultCode", "E;-1; "}, {"resultText", "Commits: 2 Records, RollBacks: 1 Records; "},
      {"error", nullptr},       {"logFile", "/srv/log/Q1.htm"}};
  json preview_run = kRun;
  preview_run["preview"] = true;
  std::istringstream in(Lines({preview_run, Committed(1, "NTD", 100.5, 5), Skipped(2, "noNumber"),
                               Committed(3, "NTD", 200, 10), RolledBack(4, "disk full"), end}));
  const std::string text = ReportSummary(ReadRunReport(in, "r"));
  EXPECT_THAT(text, AllOf(HasSubstr("Run:         Sorv07, queue Q1, company DEMO, database DEMO, "
                                    "user ADMIN\n"),
                          HasSubstr("Preview:     every document was rolled back"),
                          HasSubstr("Result text: Commits: 2 Records, RollBacks: 1 Records; \n"),
                          HasSubstr("Batch log:   /srv/log/Q1.htm\n"),
                          HasSubstr("Documents:   4 met: 2 committed, 1 rolled back, 1 skipped\n"),
                          HasSubstr("skipped      1  noNumber: because of noNumber\n"),
                          HasSubstr("  NTD               2            300.50           15.00"),
                          HasSubstr("  #4 return S301-R4, customer <C&9>: disk full\n")));
}

TEST(ReportHtml, IsOneSelfContainedPageWithEveryValueAsText) {
  std::istringstream in(
      Lines({kRun, Committed(1, "NTD", 100, 5), RolledBack(2, "<b>bad</b> & worse"),
             Skipped(3, "otherCompanyRoute")}));
  const std::string html = ReportHtml(ReadRunReport(in, "r"));
  EXPECT_THAT(html,
              AllOf(HasSubstr("<meta charset=\"utf-8\">"), HasSubstr("<style>"),
                    HasSubstr("&lt;b&gt;bad&lt;/b&gt; &amp; worse"), HasSubstr("&lt;C&amp;9&gt;"),
                    HasSubstr("<td>AR01-202403311</td><td>20240331</td><td>20240430</td>"),
                    HasSubstr("The run did not finish: the report ends after 3 documents")));
  // Nothing is fetched from elsewhere.
  EXPECT_THAT(html, AllOf(Not(HasSubstr("<b>bad")), Not(HasSubstr("src=")), Not(HasSubstr("href=")),
                          Not(HasSubstr("<script"))));
}

TEST(ReportFile, WritesTheRunTheModulesRecordsAndTheTotalsLineByLine) {
  const fs::path file = fs::temp_directory_path() / ("report_" + std::to_string(getpid()));
  {
    ReportFile report(file.string());
    report.Begin({{"preview", true}, {"queue", "Q1"}});
    const ReportTally committed = {.record = "document",
                                   .outcome = "committed",
                                   .currency = "NTD",
                                   .amount = 100,
                                   .tax = 5,
                                   .local_amount = 200,
                                   .local_tax = 10};
    report.WriteRecord(Committed(1, "NTD", 100, 5).dump(), committed);
    // Across lines: put on one.
    report.WriteRecord(Committed(2, "NTD", 100, 5).dump(2), committed);
    report.WriteRecord(Skipped(3, "noNumber").dump(),
                       {.record = "document", .outcome = "skipped", .reason = "noNumber"});
    report.End({{"resultText", "done"}});
    EXPECT_EQ(report.Error(), "");
  }
  std::ifstream in(file);
  const RunReportData r = ReadRunReport(in, file.string());
  fs::remove(file);
  EXPECT_EQ(r.run["preview"], true);
  EXPECT_EQ(r.run["format"], 1);
  EXPECT_THAT(r.run.value("started", ""),
              testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}[+-][0-9]{2}:[0-9]{2}"));
  ASSERT_EQ(r.documents.size(), 3u);
  ASSERT_TRUE(r.end);
  EXPECT_EQ((*r.end)["resultText"], "done");
  // The totals of the tallies, as read from the records.
  EXPECT_EQ((*r.end)["counts"], json({{"committed", 2}, {"rolledBack", 0}, {"skipped", 1}}));
  EXPECT_EQ((*r.end)["currencies"]["NTD"]["amount"], 200.0);
  EXPECT_EQ((*r.end)["currencies"], r.totals.ToJson()["currencies"]);

  EXPECT_THAT([] { ReportFile(fs::temp_directory_path().string()).Begin({}); },
              ThrowsMessage<Exception>(HasSubstr("that is a directory; name a file")));
}

}  // namespace
}  // namespace tessary::host
