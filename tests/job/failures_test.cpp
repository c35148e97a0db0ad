// Runs that meet errors: refused rows, missing servers, options and settings the job cannot use,
// and another run that invoices the same lines meanwhile.

#include <gmock/gmock.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "job_fixture.h"

namespace tessary::jobtest {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;

using JobFailures = JobTest;

INSTANTIATE_TEST_SUITE_P(Engines, JobFailures, BothEngines(), EngineTestName);

TEST_P(JobFailures, ARefusedLineRollsTheDocumentBackAndKeepsItFromApproval) {
  Sql("UPDATE CMSMQ SET MQ015='Y' WHERE MQ001='AR01'");
  RefuseInsert("ACRTB", "NEW.TB039='I002'", "item I002 is blocked");
  AddDelivery(Source{.number = "20240301001"});
  Source blocked{.number = "20240302001"};
  blocked.lines.push_back(Line{.number = "0002", .item = "I002"});
  AddDelivery(blocked);

  const RunResult r = Run();
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.text, Summary(1, 1));
  EXPECT_THAT(
      LogOutline(r.log),
      ElementsAre("ACRTA 20240331001", "ACRTB 20240331001 0001", "TOTALS 20240331001", "Commit !!",
                  "ACRTA 20240331002", "ACRTB 20240331002 0001", "ACRTB 20240331002 0002",
                  "RollBack !!", "AR01-20240331001 TransManger Success!!"));
  EXPECT_EQ(Values("SELECT TA002 || ':' || TA025 FROM ACRTA ORDER BY TA002", ","), "20240331001:Y");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM ACRTB WHERE TB006='20240302001'"), "0");
  EXPECT_THAT(AlertLog(), Contains(HasSubstr("AR01-20240331002 rolled back: ")));
  EXPECT_THAT(AlertLog(), Contains(HasSubstr("item I002 is blocked")));
}

TEST_P(JobFailures, ALineInsertThatFailsAfterLaterLinesWereWrittenRollsTheDocumentBackAndSaysWhy) {
  // The first of three lines is refused: on a server the lines after it are already sent when
  // the refusal comes back, and the document after it still commits on the same connection.
  RefuseInsert("ACRTB", "NEW.TB039='I002'", "item I002 is blocked");
  Source blocked{.number = "20240301001"};
  blocked.lines = {Line{.number = "0001", .item = "I002"}, Line{.number = "0002"},
                   Line{.number = "0003"}};
  AddDelivery(blocked);
  AddDelivery(Source{.number = "20240302001"});

  const RunResult r = Run();
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.text, Summary(1, 1));
  // On a server the log shows the lines sent after the refused one, before its refusal came back.
  std::vector<std::string> outline = {"ACRTA 20240331001", "ACRTB 20240331001 0001"};
  if (postgres())
    outline.insert(outline.end(), {"ACRTB 20240331001 0002", "ACRTB 20240331001 0003"});
  outline.insert(outline.end(), {"RollBack !!", "ACRTA 20240331001", "ACRTB 20240331001 0001",
                                 "TOTALS 20240331001", "Commit !!"});
  EXPECT_EQ(LogOutline(r.log), outline);
  // The number of the document rolled back is free again for the next.
  EXPECT_EQ(Values("SELECT TA002 FROM ACRTA", ","), "20240331001");
  // None of the three lines of the document rolled back stays.
  EXPECT_EQ(Values("SELECT TB006 FROM ACRTB", ","), "20240302001");
  // Which statement failed and why, though on a server the failure came back with a later one.
  EXPECT_THAT(AlertLog(), Contains(AllOf(HasSubstr("AR01-20240331001 rolled back: "),
                                         HasSubstr(postgres() ? "qryInsert2: item I002 is blocked"
                                                              : "item I002 is blocked"))));
}

TEST_P(JobFailures, HeaderValuesThatCannotBeComputedSkipTheDocument) {
  AddDelivery(Source{.number = "20240301001", .currency = "EUR"});  // no exchange rate
  AddDelivery(Source{.number = "20240302001"});
  const RunResult r = Run();
  EXPECT_EQ(r.text, Summary(1, 0));
  EXPECT_THAT(LogOutline(r.log),
              ElementsAre("BeforeOneBatch or AfterOneBatch Error!!", "ACRTA 20240331001",
                          "ACRTB 20240331001 0001", "TOTALS 20240331001", "Commit !!"));
  EXPECT_THAT(AlertLog(), Contains(HasSubstr("S201-20240301001 skipped: ")));
  EXPECT_EQ(Value("SELECT TB006 FROM ACRTB"), "20240302001");
}

TEST_P(JobFailures, ServersThatCannotStartStopTheRun) {
  AddDelivery(Source{.number = "20240301001"});
  std::stringstream original;
  original << std::ifstream(inst_.registry_file).rdbuf();
  struct Case {
    std::string progid, message;
  };
  const Case kCases[] = {
      {"CounterS.Class1", "无法启动后端柜台(Counter)"},
      {"ValidatorS.Class1", "无法启动后端检查员(Validator)"},
      {"TransManager.TxnManager", "无法启动后端审核员(TransManager)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.progid);
    std::ofstream(inst_.registry_file, std::ios::trunc) << original.str();
    UseMissingLibrary(c.progid);
    const RunResult r = Run();
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.text, c.message + "; " + Summary(0, 0));
    EXPECT_FALSE(r.has_log);
    EXPECT_EQ(Count("ACRTA"), 0);
  }
}

TEST_P(JobFailures, AnUnmappedDriveInServerPathIsNamedWithTheKeyToAdd) {
  AddDelivery(Source{.number = "20240301001"});
  std::ofstream(inst_.registry_file, std::ios::trunc)
      << "[HKEY_LOCAL_MACHINE\\Software\\VLT\\Tessary]\n\"ServerPath\"=\"Q:\\\\Tessary\"\n";
  // The alert log passes the unmapped drive over for the temporary directory.
  const std::filesystem::path tmp = inst_.directory / "tmp";
  setenv("TMPDIR", tmp.c_str(), 1);
  const RunResult r = Run();
  unsetenv("TMPDIR");
  EXPECT_THAT(r.error, HasSubstr("registry value \"ServerPath\" of [HKEY_LOCAL_MACHINE\\Software"
                                 "\\VLT\\Tessary] is \"Q:\\Tessary\\\": no mapping for drive Q: "
                                 "add \"Q\"=\"/some/dir\" under [HKEY_LOCAL_MACHINE\\Software\\VLT"
                                 "\\Tessary\\Drives]"));
  EXPECT_EQ(Count("ACRTA"), 0);
  std::stringstream alert;
  for (const auto& entry : std::filesystem::directory_iterator(tmp / "Log")) {
    alert << std::ifstream(entry.path()).rdbuf();
  }
  EXPECT_THAT(alert.str(), HasSubstr("the alert log is not under registry value \"ServerPath\""));
  EXPECT_THAT(alert.str(), HasSubstr("SetCompany(DEMO): registry value \"ServerPath\""));
}

TEST_P(JobFailures, OptionsTheJobCannotUseAreRejected) {
  AddDelivery(Source{.number = "20240301001"});
  struct Case {
    std::map<int, nlohmann::json> options;
    std::string message;
  };
  const Case kCases[] = {
      {{{1, {"3"}}}, "Sorv07: job option 1 (date mode) is \"3\": use 1 for"},
      {{{5, {4}}}, "Sorv07: job option 5 (source kind) is \"4\": use 1 for deliveries"},
      {{{5, "both"}}, "Sorv07: job option 5 (source kind) is \"both\""},
      {{{12, ""}}, "Sorv07: job option 12 (receivable document type) is empty"},
      {{{13, "20241301"}}, "Sorv07: job option 13 (invoice date) is \"20241301\""},
      {{{1, "2"}, {3, "2024"}}, "Sorv07: job option 3 (period) is \"2024\""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.message);
    const RunResult r = Run(c.options);
    EXPECT_EQ(r.error, "");
    EXPECT_THAT(r.text, HasSubstr(c.message));
    EXPECT_THAT(r.text, EndsWith(Summary(0, 0)));
    EXPECT_FALSE(r.has_log);
    EXPECT_EQ(Count("ACRTA"), 0);
  }
}

TEST_P(JobFailures, DatabasesOtherThanSqlServerAreRejected) {
  AddDelivery(Source{.number = "20240301001"});
  for (const char* type : {"ORACLE", "DB2"}) {
    SCOPED_TRACE(type);
    SetIniKey("MainDBType", type);
    const RunResult r = Run();
    EXPECT_EQ(r.error, "");
    EXPECT_THAT(r.text, HasSubstr("Sorv07 cannot run on " +
                                  std::string(type == std::string("DB2") ? "DB2" : "Oracle")));
    EXPECT_EQ(Count("ACRTA"), 0);
  }
}

TEST_P(JobFailures, AnItemCategoryLevelTheJobCannotJoinStopsTheRun) {
  AddDelivery(Source{.number = "20240301001"});
  Sql("UPDATE AJSMA SET MA005='7'");
  const RunResult r = Run();
  EXPECT_EQ(r.error, "");
  EXPECT_THAT(r.text, HasSubstr("Sorv07: the item-category level AJSMA.MA005 is \"7\": set it "
                                "to 1, 2, 3 or 4"));
  EXPECT_THAT(r.text, HasSubstr("未指定SQL命令"));
  EXPECT_EQ(Count("ACRTA"), 0);
}

TEST_P(JobFailures, LinesInvoicedByAnotherRunMeanwhileAreNotInvoicedTwice) {
  // The validator invoices every open line as another run would, between the job's reading of
  // the lines and its transaction.
  UseTestServer("ValidatorS.Class1");
  setenv("SORV07_TEST_NUMBERS", "20240331001", 1);
  setenv("SORV07_TEST_TAKE_LINES", "1", 1);
  AddDelivery(Source{.number = "20240301001"});
  const RunResult r = Run();
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.text, Summary(0, 0));
  // Neither committed nor rolled back: the logs say why.
  const std::string why =
      "source document S201-20240301001 was not invoiced: another run invoiced some of its lines "
      "meanwhile";
  EXPECT_THAT(r.log, ElementsAre(why));
  EXPECT_THAT(AlertLog(), Contains(EndsWith("Sorv07: " + why)));
  EXPECT_EQ(Value("SELECT COUNT(*) FROM ACRTA WHERE TA001='AR01'"), "0");
  EXPECT_EQ(Values("SELECT TB001 || '/' || TB007 FROM ACRTB ORDER BY TB001, TB003", ","),
            "XX/0001");
}

TEST_P(JobFailures, ACandidateWhoseLinesClosedMeanwhileIsReported) {
  // Writing the first document closes the lines of the second, after the candidates were read,
  // as another program could.
  AddDelivery(Source{.number = "20240301001"});
  AddDelivery(Source{.number = "20240302001"});
  AfterInsert("ACRTA", "NEW.TA002 = '20240331001'",
              "UPDATE COPTH SET TH026='Y' WHERE TH002='20240302001'");
  const RunResult r = Run();
  EXPECT_EQ(r.text, Summary(1, 0));
  const std::string why =
      "source document S201-20240302001 was not invoiced: its lines are no longer open (another "
      "run invoiced them, or they were closed, meanwhile)";
  EXPECT_EQ(r.log.back(), why);
  EXPECT_THAT(AlertLog(), Contains(EndsWith("Sorv07: " + why)));
}

TEST_P(JobFailures, TwoRunsAtTheSameTimeInvoiceEachLineOnce) {
  for (int i = 1; i <= 40; ++i) {
    Source s{.number = "202403" + std::to_string(10000 + i)};
    s.lines.push_back(Line{.number = "0002", .amount = 7});
    AddDelivery(s);
  }
  // The first run to ask for a number holds inside its first document until the second has
  // read its candidates and asked too: both then work on the same 40 documents.
  UseTestServer("ValidatorS.Class1");
  const std::filesystem::path meeting = inst_.directory / "meeting";
  std::filesystem::create_directories(meeting);
  setenv("SORV07_TEST_RENDEZVOUS", meeting.c_str(), 1);
  const std::vector<RunResult> runs = RunTogether(2);
  EXPECT_TRUE(std::filesystem::exists(meeting / "second")) << "the runs did not overlap";
  int commits = 0;
  for (const RunResult& r : runs) {
    EXPECT_EQ(r.error, "");
    for (const std::string& line : r.log) commits += line == "Commit !!";
  }
  EXPECT_EQ(commits, 40);
  // Every source line has one live receivable line, in a document of its own source document.
  EXPECT_EQ(Value("SELECT COUNT(*) FROM ACRTB"), "80");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM (SELECT TB005, TB006, TB007 FROM ACRTB GROUP BY TB005, "
                  "TB006, TB007 HAVING COUNT(*) > 1) AS twice"),
            "0");
  EXPECT_EQ(Value("SELECT COUNT(DISTINCT TB006), COUNT(DISTINCT TB002) FROM ACRTB"), "40/40");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM ACRTA WHERE TA029 <> 107"), "0");
}

TEST_P(JobFailures, TextsTheCodePageCannotHoldAreCountedOnceInBothLogs) {
  Sql("UPDATE COPMA SET MA003='Café ☕ 한국 Ltd' WHERE MA001='C001'");
  AddDelivery(Source{.number = "20240301001"});
  AddDelivery(Source{.number = "20240302001"});
  const RunResult r = Run();
  EXPECT_EQ(r.text, Summary(2, 0));
  // The replacement stays; the logs say that it happened and where to look.
  EXPECT_EQ(Values("SELECT TA008 FROM ACRTA ORDER BY TA002", "|"), "Café ? ?? Ltd|Café ? ?? Ltd");
  const std::string line =
      "Sorv07 (queue Q1): 1 text read from the database held characters that code page 936 "
      "cannot hold and were used with \"?\" in their place; the first: \"Café ? ?? Ltd\"";
  ASSERT_FALSE(r.log.empty());
  EXPECT_EQ(r.log.back(), line);
  EXPECT_THAT(AlertLog(), Contains(HasSubstr(line)));
}

}  // namespace
}  // namespace tessary::jobtest
