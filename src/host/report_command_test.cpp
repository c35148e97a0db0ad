/*
 * Tests of reading a run report back, of its text summary and HTML page, and of ReportFile, which
 * writes one. The helpers build document records of each outcome, Lines joins records into JSON
 * Lines text, and Summary and Html pass one stream first to ReadRunReport and then to a writer,
 * which reads the same stream again for its lists. The ReportFile tests write into the temporary
 * directory and check the file by reading it back with ReadRunReport.
 */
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

// A committed document record whose local amount and tax are twice the amount and tax, so the four
// per-currency sums differ. Its number is "20240331" followed by seq, so seq 1 gives 202403311,
// which the page test expects as AR01-202403311 next to the invoice date and the first due date,
// 20240430.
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

// A skipped record with a null source kind and no customer or currency; the summary prints its
// reasonText after the key, as in "noNumber: because of noNumber".
json Skipped(int seq, const std::string& reason) {
  return {{"record", "document"},
          {"seq", seq},
          {"source", {{"kind", nullptr}, {"type", "S201"}, {"number", "N" + std::to_string(seq)}}},
          {"outcome", "skipped"},
          {"reason", reason},
          {"reasonText", "because of " + reason}};
}

// A rolled-back record whose customer "<C&9>" holds HTML special characters, so the page test can
// check escaping. The summary lists it as "#seq return S301-Rseq, customer <C&9>: error".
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

// Each record is dumped compactly on its own line, ending in a newline, which gives the JSON Lines
// a report is read from.
std::string Lines(const std::vector<json>& records) {
  std::string text;
  for (const json& r : records) text += r.dump() + "\n";
  return text;
}

// The summary of a report held in text.
std::string Summary(const std::string& text) {
  // The same stream goes to both calls: WriteReportSummary reads it again from its start for the
  // rolled-back documents, so a fresh stream is not needed.
  std::istringstream in(text);
  const RunReportData r = ReadRunReport(in, "r");
  std::ostringstream out;
  WriteReportSummary(in, r, out);
  return out.str();
}

// The web page of a report held in text.
std::string Html(const std::string& text) {
  std::istringstream in(text);
  const RunReportData r = ReadRunReport(in, "r");
  std::string page;
  // The page arrives in pieces; joining them gives the whole page.
  WriteReportHtml(in, r, [&](std::string_view piece) { page += piece; });
  return page;
}

// The first record of every well-formed report here; ReadRunReport refuses a report whose first
// record is not a run record.
const json kRun = {{"record", "run"},     {"format", 1},
                   {"preview", false},    {"started", "2024-03-31T10:00:00+08:00"},
                   {"program", "Sorv07"}, {"queue", "Q1"},
                   {"company", "DEMO"},   {"database", "DEMO"},
                   {"user", "ADMIN"}};

// Nine records go in: 3 committed, 3 skipped, 1 rolled back, a leftover and the run record. Only
// the 7 document records count as documents.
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
  // RolledBack(7) also names USD, yet USD counts 1 document, so only committed documents add to
  // the currency sums.
  EXPECT_EQ(j["currencies"]["USD"]["documents"], 1);
  EXPECT_FALSE(j["currencies"].contains("")) << "rolled-back documents add nothing";
  EXPECT_EQ(j["leftovers"], json({{"waiting", 1}}));
}

// The text holds the run, one committed document and a partial third line. The reader keeps the
// first two, sets cut_short and has no end record.
TEST(ReadRunReport, TakesAnInterruptedReportAndRefusesOthers) {
  // A run killed while writing its last line.
  const std::string cut_text = Lines({kRun, Committed(1, "NTD", 100, 5)}) + R"({"record":"docu)";
  std::istringstream cut(cut_text);
  const RunReportData r = ReadRunReport(cut, "r.jsonl");
  EXPECT_TRUE(r.cut_short);
  EXPECT_FALSE(r.end);
  EXPECT_EQ(r.documents, 1u);
  EXPECT_THAT(Summary(cut_text),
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

// Worked sums for the NTD row: amounts 100.5 + 200 = 300.50 and taxes 5 + 10 = 15.00. The
// rolled-back USD document adds nothing there, and the preview flag turns into the "Preview:"
// line.
TEST(ReportSummary, TellsTheResultTheCountsTheSumsAndTheRolledBackDocuments) {
  json end = {
      {"record", "end"},        {"finished", "2024-03-31T10:01:00+08:00"},
      {"resultCode", "E;-1; "}, {"resultText", "Commits: 2 Records, RollBacks: 1 Records; "},
      {"error", nullptr},       {"logFile", "/srv/log/Q1.htm"}};
  json preview_run = kRun;
  preview_run["preview"] = true;
  const std::string text =
      Summary(Lines({preview_run, Committed(1, "NTD", 100.5, 5), Skipped(2, "noNumber"),
                     Committed(3, "NTD", 200, 10), RolledBack(4, "disk full"), end}));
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

// The error text and the customer hold markup, which must come out escaped. With no end record the
// page says the run did not finish, after the 3 documents read.
TEST(ReportHtml, IsOneSelfContainedPageWithEveryValueAsText) {
  const std::string html =
      Html(Lines({kRun, Committed(1, "NTD", 100, 5), RolledBack(2, "<b>bad</b> & worse"),
                  Skipped(3, "otherCompanyRoute")}));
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
  // The process id in the name keeps concurrent test processes off each other's files.
  const fs::path file = fs::temp_directory_path() / ("report_" + std::to_string(getpid()));
  {
    ReportFile report(file.string());
    // Begin is given only preview and queue; the checks below find that format and started were
    // added to the run record.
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
    // The end record's counts and currency sums come from the tallies passed with each record.
    // They are checked below against the totals ReadRunReport computes from the records: 100 + 100
    // = 200 NTD.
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
  ASSERT_EQ(r.documents, 3u);
  ASSERT_TRUE(r.end);
  EXPECT_EQ((*r.end)["resultText"], "done");
  // The totals of the tallies, as read from the records.
  EXPECT_EQ((*r.end)["counts"],
            nlohmann::json({{"committed", 2}, {"rolledBack", 0}, {"skipped", 1}}));
  EXPECT_EQ((*r.end)["currencies"]["NTD"]["amount"], 200.0);
  EXPECT_EQ((*r.end)["currencies"], nlohmann::json(r.totals.ToJson()["currencies"]));

  // Naming a directory as the report file is refused, by ReportFile's constructor or by Begin.
  EXPECT_THAT([] { ReportFile(fs::temp_directory_path().string()).Begin({}); },
              ThrowsMessage<Exception>(HasSubstr("that is a directory; name a file")));
}

// Three links: to a file, dangling (opening it for writing would create its target), and to
// another link. Each attempt must throw, leave the link as it was, create no target and leave the
// victim holding "keep".
TEST(ReportFile, IsNeverWrittenThroughASymbolicLink) {
  const fs::path dir = fs::temp_directory_path() / ("report_link_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "victim") << "keep";
  // A link to a file, a dangling link (which would create its target) and a link to a link.
  fs::create_symlink(dir / "victim", dir / "to-file");
  fs::create_symlink(dir / "created-through-the-link", dir / "dangling");
  fs::create_symlink(dir / "to-file", dir / "to-link");
  for (const char* name : {"to-file", "dangling", "to-link"}) {
    SCOPED_TRACE(name);
    const std::string target = (dir / name).string();
    EXPECT_THAT(
        [&] {
          ReportFile(target).Begin({{"queue", "Q1"}});
        },
        ThrowsMessage<Exception>(
            HasSubstr("--report " + target +
                      ": that is a symbolic link, and a report is never written through one")));
    EXPECT_TRUE(fs::is_symlink(dir / name));
  }
  EXPECT_FALSE(fs::exists(dir / "created-through-the-link"));
  std::ifstream victim(dir / "victim");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(victim), {}), "keep");
  fs::remove_all(dir);
}

TEST(ReadRunReport, RefusesDeepAndOverlongLinesAndNamesTheLineAndFieldOfAMistypedRecord) {
  // 100000 opening brackets, far past kMaxReportNesting, so any line that contains them unquoted
  // must be refused for its depth.
  const std::string deep(100000, '[');
  // Returns a copy of record with the value at the pointer replaced, so each case changes one
  // field.
  const auto with = [](json record, const json::json_pointer& at, json value) {
    record[at] = std::move(value);
    return record;
  };
  const json committed = Committed(1, "NTD", 100, 5);
  struct Case {
    std::string name, text, error;
  };
  // "one level too deep" nests exactly 33, one more than the limit of 32. The overlong line holds
  // kMaxReportLineBytes (16 << 20 = 16777216) bytes of error text plus the rest of the record, so
  // it passes the limit. A wrong element type inside dueDates is reported on the array field, not
  // on the element.
  const Case kCases[] = {
      {"deep last line", Lines({kRun}) + deep + "\n",
       "r.jsonl: line 2 nests arrays or objects more than 32 deep"},
      {"deep line amid records", Lines({kRun}) + deep + "\n" + Lines({committed}),
       "r.jsonl: line 2 nests arrays or objects more than 32 deep"},
      {"deep value in a first record", R"({"record":"run","x":)" + deep + "\n",
       "r.jsonl: line 1 nests arrays or objects more than 32 deep"},
      {"one level too deep", Lines({kRun}) + std::string(33, '[') + std::string(33, ']') + "\n",
       "r.jsonl: line 2 nests arrays or objects more than 32 deep"},
      {"overlong line",
       Lines({kRun, with(committed, "/error"_json_pointer, std::string(kMaxReportLineBytes, 'x'))}),
       "r.jsonl: line 2 is longer than 16 MiB"},
      {"amount as text",
       Lines({kRun, committed, with(committed, "/document/amount"_json_pointer, "100")}),
       "r.jsonl: line 3 (document record): field \"document.amount\" is a text; it must be a "
       "number"},
      {"document as number", Lines({kRun, with(committed, "/document"_json_pointer, 5)}),
       "r.jsonl: line 2 (document record): field \"document\" is a number; it must be an object"},
      {"source as text", Lines({kRun, with(committed, "/source"_json_pointer, "S201-1")}),
       "line 2 (document record): field \"source\" is a text; it must be an object"},
      {"currency as number", Lines({kRun, with(committed, "/source/currency"_json_pointer, 1)}),
       "line 2 (document record): field \"source.currency\" is a number; it must be a text"},
      {"due date as number",
       Lines({kRun, with(committed, "/document/dueDates/1"_json_pointer, 20240410)}),
       "field \"document.dueDates\" is an array; it must be an array of texts"},
      {"seq as text", Lines({kRun, with(committed, "/seq"_json_pointer, "1")}),
       "line 2 (document record): field \"seq\" is a text; it must be a number"},
      {"preview as text", Lines({with(kRun, "/preview"_json_pointer, "yes")}),
       "r.jsonl: line 1 (run record): field \"preview\" is a text; it must be true or false"},
      {"leftover state as object",
       Lines({kRun, json{{"record", "leftover"}, {"state", {{"x", 1}}}}}),
       "line 2 (leftover record): field \"state\" is an object; it must be a text"},
      {"end result as number", Lines({kRun, committed, json{{"record", "end"}, {"resultText", 5}}}),
       "line 3 (end record): field \"resultText\" is a number; it must be a text"},
      {"record kind as number", Lines({kRun, json{{"record", 2}}}),
       "line 2 (a record): field \"record\" is a number; it must be a text"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::istringstream in(c.text);
    EXPECT_THAT([&] { ReadRunReport(in, "r.jsonl"); },
                ThrowsMessage<Exception>(HasSubstr(c.error)));
  }

  // Brackets inside texts are no nesting; null stands for any field; fields no reader knows are
  // left alone.
  json odd = with(committed, "/error"_json_pointer, deep);
  odd["document"]["tax"] = nullptr;
  odd["source"] = nullptr;
  odd["extra"] = {{"any", {1, "two"}}};
  // The null tax sums as 0.00. The null source leaves no currency name at the start of the row,
  // yet the document is still counted and summed.
  const std::string text = Summary(Lines({kRun, odd}));
  EXPECT_THAT(text, HasSubstr("Documents:   1 met: 1 committed, 0 rolled back, 0 skipped\n"));
  EXPECT_THAT(text, HasSubstr("           1            100.00            0.00"));
}

// Expected counts: rolled back = 2857 multiples of 7; skipped = 4000 multiples of 5 less 571
// multiples of 35 = 3429; committed = 20000 - 2857 - 3429 = 13714. Leftovers: 20, 10 waiting (odd
// thousands) and 10 approved.
TEST(ReadRunReport, KeepsNoDocumentAndReadsThemAgainForTheListsInFileOrder) {
  // 20,000 documents: every seventh rolled back, every fifth skipped, the rest committed, and a
  // leftover every thousandth.
  std::string text = Lines({kRun});
  std::string rolled_back;
  int committed = 0, skipped = 0, rolled = 0, leftovers = 0;
  for (int seq = 1; seq <= 20000; ++seq) {
    if (seq % 7 == 0) {
      text += RolledBack(seq, "e" + std::to_string(seq)).dump() + "\n";
      rolled_back += "  #" + std::to_string(seq) + " return S301-R" + std::to_string(seq) +
                     ", customer <C&9>: e" + std::to_string(seq) + "\n";
      ++rolled;
    } else if (seq % 5 == 0) {
      text += Skipped(seq, seq % 2 ? "noNumber" : "otherCompanyRoute").dump() + "\n";
      ++skipped;
    } else {
      text += Committed(seq, "NTD", 1, 0).dump() + "\n";
      ++committed;
    }
    if (seq % 1000 == 0) {
      text += json{{"record", "leftover"},
                   {"type", "AR01"},
                   {"number", std::to_string(seq)},
                   {"state", seq % 2000 ? "waiting" : "approved"}}
                  .dump() +
              "\n";
      ++leftovers;
    }
  }
  std::istringstream in(text);
  const RunReportData r = ReadRunReport(in, "r");
  EXPECT_EQ(r.documents, 20000u);
  EXPECT_EQ(r.rolled_back, static_cast<size_t>(rolled));
  EXPECT_EQ(r.leftovers, static_cast<size_t>(leftovers));
  ASSERT_EQ(r.skip_reasons.size(), 2u);
  // seq 5 is odd, so "noNumber" is met before seq 10's "otherCompanyRoute", and the reasons keep
  // that order.
  EXPECT_EQ(r.skip_reasons[0].key, "noNumber");  // first met at seq 5
  EXPECT_EQ(r.skip_reasons[0].count + r.skip_reasons[1].count, skipped);

  std::ostringstream summary;
  // The stream was read to its end by ReadRunReport; the summary reads it again for the
  // rolled-back list, in file order as built in rolled_back.
  WriteReportSummary(in, r, summary);
  EXPECT_THAT(summary.str(),
              AllOf(HasSubstr("Documents:   20000 met: " + std::to_string(committed) +
                              " committed, " + std::to_string(rolled) + " rolled back, " +
                              std::to_string(skipped) + " skipped\n"),
                    HasSubstr("\nRolled back:\n" + rolled_back + "\n"),
                    HasSubstr("Documents of earlier runs: 10 approved 10 waiting\n")));

  std::string page;
  size_t pieces = 0;
  // Counting the calls shows the page is passed on as it is made rather than all at once.
  WriteReportHtml(in, r, [&](std::string_view piece) {
    page += piece;
    ++pieces;
  });
  EXPECT_GT(pieces, 10u) << "the page is written in pieces as it is made";
  const auto count = [&](std::string_view what) {
    size_t n = 0;
    for (size_t at = page.find(what); at != std::string::npos; at = page.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("<tr class=\"committed\">"), static_cast<size_t>(committed));
  EXPECT_EQ(count("<tr class=\"rolledBack\">"), static_cast<size_t>(rolled));
  // Seq 20000 is skipped (20000 % 7 is 1), and committed numbers start with 20240331, so only the
  // leftover numbered 20000 can give this cell.
  EXPECT_EQ(count("<td>AR01-20000</td>"), 1u);
  // Seq 7 is the first rolled-back document; its row shows the seq, the source kind and the source
  // type and number.
  EXPECT_THAT(page, HasSubstr("<tr><td class=\"n\">7</td><td>return</td><td>S301-R7</td>"));
}

}  // namespace
}  // namespace tessary::host
