// After the last document: approval through the transaction manager or e-sign jobs through the
// counter, chosen by the settings of the receivable document type.

#include <gmock/gmock.h>

#include <chrono>
#include <future>
#include <thread>

#include "demo/database.h"
#include "job_fixture.h"

namespace tessary::jobtest {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Helpers for choosing between automatic approval and e-sign jobs, and for reading the detail of a
// queued e-sign job from the platform database.
class JobDispatch : public JobTest {
 protected:
  // Document-type settings of ACRI02 for every type: e-sign mode, and the value the e-sign job
  // carries.
  void SignSetting(std::string_view mode, std::string_view flow = "") {
    // Deleting ADMMQ first leaves exactly one setting row, so a mode from an earlier case cannot
    // remain. MA060 is switched on company-wide along with it.
    Sql("UPDATE CMSMA SET MA060='Y'; DELETE FROM ADMMQ;");
    Insert("ADMMQ", {{"MQ001", "ACRI02"},
                     {"MQ002", "****"},
                     {"MQ003", std::string(mode)},
                     {"MQ004", std::string(flow)}});
  }
  // MQ015 of type AR01 decides whether its documents are approved automatically. With it 'N'
  // nothing is approved, as the case table of TheDocumentTypeSettingsChooseThePath shows.
  void AutoApprove() { Sql("UPDATE CMSMQ SET MQ015='Y' WHERE MQ001='AR01'"); }
  // The detail element of the queued e-sign job of a document.
  std::string JobElement(std::string_view key, int element) {
    const auto rows = PlatformRows(
        "SELECT QD003 FROM VLTQD JOIN VLTQJ ON QJ001=QD001 WHERE QJ004=$1 AND "
        "QD002=$2",
        {std::string(key), std::to_string(element)});
    return rows.empty() ? "<none>" : rows[0].at("QD003");
  }
};

INSTANTIATE_TEST_SUITE_P(Engines, JobDispatch, BothEngines(), EngineTestName);

// Three documents log four lines each (12) and then three approval lines, 15 in all. The last
// three follow the numbers 001 to 003, the order in which the documents were created.
TEST_P(JobDispatch, CommittedDocumentsAreApprovedInCreationOrder) {
  AutoApprove();
  for (const char* n : {"20240301001", "20240302001", "20240303001"})
    AddDelivery(Source{.number = n});
  const RunResult r = Run();
  EXPECT_EQ(r.text, Summary(3, 0));
  const std::vector<std::string> log = LogOutline(r.log);
  ASSERT_EQ(log.size(), 15u);
  EXPECT_THAT(std::vector<std::string>(log.end() - 3, log.end()),
              ElementsAre("AR01-20240331001 TransManger Success!!",
                          "AR01-20240331002 TransManger Success!!",
                          "AR01-20240331003 TransManger Success!!"));
  // TA025 'Y' marks the approved document and TA048 'N' shows no e-sign job.
  EXPECT_EQ(Values("SELECT TA025 || TA048 FROM ACRTA ORDER BY TA002"), "YN YN YN");
}

// Each case traces TA025, TA048 and the count of jobs under the document's key. With no setting
// row and auto approval the result is Y/N/0. A row with mode N gives Y/0/0. C or Y gives N/S/1
// whatever MQ015 says. An unknown mode X gives N/0/0.
TEST_P(JobDispatch, TheDocumentTypeSettingsChooseThePath) {
  struct Case {
    std::string mode;  // "" for no setting row
    bool auto_approve;
    std::string want;  // TA025, TA048 and the number of e-sign jobs
  };
  const Case kCases[] = {
      {"", true, "Y/N/0"},                          // no setting row: approval
      {"", false, "N/N/0"},                         // nothing approves automatically
      {"N", true, "Y/0/0"},                         // a setting row without e-sign: approval
      {"C", true, "N/S/1"},                         // e-sign instead of approval
      {"Y", false, "N/S/1"}, {"X", true, "N/0/0"},  // an unknown mode: neither
  };
  int n = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.mode + (c.auto_approve ? " auto" : ""));
    // Resets every case to no setting rows and MA060 'N', then sets MQ015 for this case.
    Sql("DELETE FROM ADMMQ; UPDATE CMSMA SET MA060='N'; UPDATE CMSMQ SET MQ015='" +
        std::string(c.auto_approve ? "Y" : "N") + "' WHERE MQ001='AR01'");
    if (!c.mode.empty()) SignSetting(c.mode);
    // Source numbers 20240301 onward keep the cases' deliveries apart, as invoices are not cleared
    // between them.
    const std::string source = "2024030" + std::to_string(++n);
    AddDelivery(Source{.number = source});
    const RunResult r = Run();
    EXPECT_EQ(r.text, Summary(1, 0));
    const std::string number = Value("SELECT TB002 FROM ACRTB WHERE TB006='" + source + "'");
    const size_t jobs =
        PlatformRows("SELECT QJ001 FROM VLTQJ WHERE QJ004=$1", {"AR01||" + number}).size();
    EXPECT_EQ(Value("SELECT TA025 || '/' || TA048 FROM ACRTA WHERE TA002='" + number + "'") + "/" +
                  std::to_string(jobs),
              c.want);
  }
}

// Two ADMMR rows name approval fields of type AR01 in order (MR003): the column MR004 of table
// MR005, under the label MR007. The job's element 4 then carries each as label, a type letter and
// the value, for example "Amount,N,100" and "Customer,C,C001;".
TEST_P(JobDispatch, ESignJobsCarryTheDocumentAndItsApprovalFields) {
  AutoApprove();
  SignSetting("Y", "FLOW1");
  Insert("ADMMR", {{"MR001", "ACRI02"},
                   {"MR002", "AR01"},
                   {"MR003", "1"},
                   {"MR004", "TA029"},
                   {"MR005", "ACRTA"},
                   {"MR007", "Amount"}});
  Insert("ADMMR", {{"MR001", "ACRI02"},
                   {"MR002", "AR01"},
                   {"MR003", "2"},
                   {"MR004", "TA004"},
                   {"MR005", "ACRTA"},
                   {"MR007", "Customer"}});
  AddDelivery(Source{.number = "20240301001"});
  const RunResult r = Run();
  EXPECT_EQ(r.text, Summary(1, 0));
  // Only the four document lines: an e-sign job replaces the approval, so no TransManger line
  // follows.
  EXPECT_THAT(LogOutline(r.log), ElementsAre("ACRTA 20240331001", "ACRTB 20240331001 0001",
                                             "TOTALS 20240331001", "Commit !!"));
  EXPECT_EQ(Value("SELECT TA025 || TA048 FROM ACRTA"), "NS");

  const std::vector<Row> jobs = PlatformRows(
      "SELECT QJ002, QJ003, QJ004, QJ005, QJ006, QJ007, QJ008, QJ009, QJ010, QJ011 FROM VLTQJ");
  ASSERT_EQ(jobs.size(), 1u);
  // "<null>" is how PlatformRows shows a NULL column, unlike the empty strings in QJ007 and QJ010.
  const Row want = {{"QJ002", "DEMO"},   {"QJ003", "ACRI02"}, {"QJ004", "AR01||20240331001"},
                    {"QJ005", "U01"},    {"QJ006", "N"},      {"QJ007", ""},
                    {"QJ008", "<null>"}, {"QJ009", "<null>"}, {"QJ010", ""},
                    {"QJ011", "936"}};
  EXPECT_EQ(jobs[0], want);
  const std::string key = "AR01||20240331001";
  // The filter ends in a blank; the database keeps texts without trailing blanks.
  EXPECT_EQ(JobElement(key, 3), "ACRTA.TA001 ='AR01' and ACRTA.TA002 = '20240331001'");
  EXPECT_THAT(JobElement(key, 4), HasSubstr("Amount,N,100"));
  EXPECT_THAT(JobElement(key, 4), HasSubstr("Customer,C,C001;"));
  EXPECT_EQ(JobElement(key, 5), "FLOW1");
  EXPECT_EQ(JobElement(key, 7), "ACRR01");
  EXPECT_EQ(JobElement(key, 9), key);
  EXPECT_EQ(JobElement(key, 10), "TransManager.TxnManager");
  EXPECT_EQ(JobElement(key, 14), "<New>");
}

// A document type whose code holds a quote, selected with key 12.
TEST_P(JobDispatch, QuotesInTheDocumentTypeReachTheSigningSteps) {
  Sql("INSERT INTO CMSMQ (MQ001, MQ003, MQ006, MQ015) VALUES ('A''1', '61', 3, 'N');");
  SignSetting("Y");
  Insert("ADMMR", {{"MR001", "ACRI02"},
                   {"MR002", "A'1"},
                   {"MR003", "1"},
                   {"MR004", "TA029"},
                   {"MR005", "ACRTA"},
                   {"MR007", "Amount"}});
  AddDelivery(Source{.number = "20240301001"});
  const RunResult r = Run({{12, "A'1"}});
  EXPECT_EQ(r.text, Summary(1, 0));
  EXPECT_EQ(Value("SELECT TA001 || '/' || TA048 FROM ACRTA"), "A'1/S");
  const std::string key = "A'1||20240331001";
  // In the filter the quote is doubled, as an SQL literal needs, while the job key keeps it
  // single.
  EXPECT_EQ(JobElement(key, 3), "ACRTA.TA001 ='A''1' and ACRTA.TA002 = '20240331001'");
  EXPECT_THAT(JobElement(key, 4), HasSubstr("Amount,N,100"));
}

// The raising test manager makes every approval fail. The documents stay committed with TA025 'N'
// and remain in VLTPD, and the run reports status "incomplete" with exit status 4 instead of an
// error.
TEST_P(JobDispatch, ApprovalFailuresAreLoggedAndTheNextDocumentFollows) {
  AutoApprove();
  UseTestServer("TransManager.TxnManager");  // its DoIt raises
  AddDelivery(Source{.number = "20240301001"});
  AddDelivery(Source{.number = "20240302001"});
  const RunResult r = Run();
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.text,
            "Sorv07: 2 of 2 documents were not approved (TransManger Failure!! in the batch log; "
            "the alert log says why); they stay in table VLTPD and the next run submits them "
            "again; " +
                Summary(2, 0));
  EXPECT_EQ(Count("VLTPD"), 2);
  // Committed but not approved: the run did less than asked, and the host says so.
  EXPECT_EQ(r.status, "incomplete");
  EXPECT_EQ(r.exit_status, 4);
  EXPECT_THAT(std::vector<std::string>(r.log.end() - 2, r.log.end()),
              ElementsAre("AR01-20240331001 TransManger Failure!!",
                          "AR01-20240331002 TransManger Failure!!"));
  EXPECT_THAT(AlertLog(), Contains(HasSubstr("AR01-20240331002 was not approved: "
                                             "TransManager.TxnManager: DoIt: test failure")));
  EXPECT_EQ(Values("SELECT TA025 FROM ACRTA ORDER BY TA002", ","), "N,N");
}

// For each path a trigger refuses the one write the submission needs: approval's update setting
// TA025 to 'Y', or e-sign's insert of a job into VLTQJ on the platform database. After a failed
// run all three documents wait in VLTPD. Once the trigger is gone, the next run submits them
// before its own work.
TEST_P(JobDispatch, DocumentsWhoseSubmissionFailedAreSubmittedByTheNextRun) {
  struct Case {
    std::string mode;       // e-sign setting, "" for approval
    std::string refused;    // the table the submission cannot write
    std::string condition;  // of the refused statement
    std::string statement;  // refused: "UPDATE" or "INSERT"
    bool platform;          // the table is the platform database's
    std::string failure;    // the result message
    std::string want;       // TA025 and TA048 of every document after the next run
  };
  const Case kCases[] = {
      {"", "ACRTA", "NEW.TA025 = 'Y'", "UPDATE", false,
       "Sorv07: 3 of 3 documents were not approved (TransManger Failure!! in the batch log; the "
       "alert log says why); they stay in table VLTPD and the next run submits them again",
       "YN YN YN"},
      {"C", "VLTQJ", "1 = 1", "INSERT", true,
       "Sorv07: 3 of 3 documents were not posted for electronic signing (the alert log says "
       "why); they stay in table VLTPD and the next run submits them again",
       "NS NS NS"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.mode.empty() ? "approval" : "e-sign");
    ClearInvoices();
    // Sources, setting rows and MA060 are reset so the second case starts like the first.
    Sql("DELETE FROM COPTG; DELETE FROM COPTH; DELETE FROM ADMMQ; UPDATE CMSMA SET MA060='N'");
    AutoApprove();
    if (!c.mode.empty()) SignSetting(c.mode);
    for (const char* n : {"20240301001", "20240302001", "20240303001"}) {
      AddDelivery(Source{.number = n});
    }
    // The servers cannot write what the submission needs.
    const std::string trigger =
        Refuse(c.statement, c.refused, c.condition, "refused by the test", c.platform);
    const RunResult failed = Run();
    EXPECT_EQ(failed.text, c.failure + "; " + Summary(3, 0));
    EXPECT_EQ(Count("VLTPD"), 3);
    // After a failed submission TA048 reads 'N' on the approval path and '0' on the e-sign path.
    EXPECT_EQ(Values("SELECT TA025 || TA048 FROM ACRTA ORDER BY TA002"),
              c.mode.empty() ? "NN NN NN" : "N0 N0 N0");
    EXPECT_THAT(AlertLog(), Contains(AllOf(HasSubstr("AR01-20240331003 was not"),
                                           HasSubstr("refused by the test"))));
    // Each failure costs the server its connection: the next call connects again.
    EXPECT_THAT(AlertLog(), Contains(HasSubstr("failed in the database, so the next call "
                                               "connects again: ")));

    LiftRefusal(c.refused, trigger, c.platform);
    const RunResult next = Run();
    EXPECT_THAT(next.text, HasSubstr("Submitted first: 3 receivable documents that an earlier run "
                                     "(queue Q1) committed and did not submit"));
    EXPECT_THAT(next.text, Not(HasSubstr("were not")));
    EXPECT_EQ(Values("SELECT TA025 || TA048 FROM ACRTA ORDER BY TA002"), c.want);
    EXPECT_EQ(Count("VLTPD"), 0);
    // Clears the detail rows and the platform's e-sign jobs, so the next case counts only its own
    // documents and jobs.
    Sql("DELETE FROM ACRTB");
    PlatformRows("DELETE FROM VLTQD");
    PlatformRows("DELETE FROM VLTQJ");
  }
}

// The transaction manager's session on the server ends while it approves a document.
using JobDispatchServer = JobDispatch;
INSTANTIATE_TEST_SUITE_P(Server, JobDispatchServer, ::testing::Values(Engine::kPostgres),
                         EngineTestName);

// The manager's server session is ended while it waits inside the first approval. That approval
// fails and stays in VLTPD. The next two approvals succeed because the manager connects again, and
// the next run approves the first.
TEST_P(JobDispatchServer, ALostConnectionOfTheManagerCostsOneApprovalUntilTheNextRun) {
  AutoApprove();
  for (const char* n : {"20240301001", "20240302001", "20240303001"}) {
    AddDelivery(Source{.number = n});
  }
  // Every approval first takes an advisory lock that the test holds, so the manager waits inside
  // the first approval until the test has ended its session.
  SetBusyTimeout(600000);
  // The trigger fires only on the update that sets TA025 to 'Y', so only approvals wait for lock
  // 4242.
  Sql("CREATE FUNCTION test_wait() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
      "PERFORM pg_advisory_xact_lock(4242); RETURN NEW; END $$; "
      "CREATE TRIGGER test_wait BEFORE UPDATE ON ACRTA FOR EACH ROW WHEN (NEW.TA025 = 'Y') "
      "EXECUTE FUNCTION test_wait();");
  const std::unique_ptr<demo::Database> test =
      demo::OpenPostgresDatabase(inst_.postgres_conninfo, "DEMO", "DEMO");
  test->Exec("SELECT pg_advisory_lock(4242)");
  std::future<RunResult> run = std::async(std::launch::async, [this] { return Run(); });
  const std::string waiting =
      "SELECT pid FROM pg_stat_activity WHERE datname = current_database() AND "
      "wait_event_type = 'Lock' AND wait_event = 'advisory'";
  // Polls pg_stat_activity for a backend waiting on an advisory lock for up to two minutes. That
  // backend is the manager's session.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  demo::Rows manager = test->Query(waiting);
  while (manager.values.empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    manager = test->Query(waiting);
  }
  ASSERT_EQ(manager.values.size(), 1u) << "the manager never reached the first approval";
  // Waits until the session has ended, then lets the other approvals pass.
  EXPECT_EQ(
      test->Query("SELECT pg_terminate_backend(" + *manager.values[0][0] + ", 60000)").values[0][0],
      "t");
  // Releases lock 4242 so the approvals of 002 and 003 can proceed on the manager's new
  // connection.
  test->Exec("SELECT pg_advisory_unlock(4242)");
  const RunResult r = run.get();

  EXPECT_EQ(r.text,
            "Sorv07: 1 of 3 documents were not approved (TransManger Failure!! in the batch log; "
            "the alert log says why); they stay in table VLTPD and the next run submits them "
            "again; " +
                Summary(3, 0));
  EXPECT_THAT(std::vector<std::string>(r.log.end() - 3, r.log.end()),
              ElementsAre("AR01-20240331001 TransManger Failure!!",
                          "AR01-20240331002 TransManger Success!!",
                          "AR01-20240331003 TransManger Success!!"));
  EXPECT_THAT(AlertLog(), Contains(HasSubstr("TransManager.TxnManager: DoIt failed in the "
                                             "database, so the next call connects again: ")));
  // Only the first document is unapproved, and VLTPD keeps just its number.
  EXPECT_EQ(Values("SELECT TA025 FROM ACRTA ORDER BY TA002", ""), "NYY");
  EXPECT_EQ(Values("SELECT PD003 FROM VLTPD"), "20240331001");

  const RunResult next = Run();
  EXPECT_THAT(next.text, HasSubstr("Submitted first: 1 receivable documents that an earlier run "
                                   "(queue Q1) committed and did not submit"));
  EXPECT_THAT(next.log, Contains("AR01-20240331001 TransManger Success!!"));
  EXPECT_EQ(Values("SELECT TA025 FROM ACRTA ORDER BY TA002", ""), "YYY");
  EXPECT_EQ(Count("VLTPD"), 0);
}

// A VLTMC row relates ACRI05 to ACRI02. The document must still be approved and log TransManger
// Success!!.
TEST_P(JobDispatch, AProgramCodeRenamedByThePerProgramTableIsStillApproved) {
  AutoApprove();
  // The approval runs as TXNACRI05; the built-in manager approves receivables under that code.
  PlatformRows("INSERT INTO VLTMC (MC003, MC004, MC005) VALUES ('', 'ACRI05', 'ACRI02')");
  AddDelivery(Source{.number = "20240301001"});
  const RunResult r = Run();
  EXPECT_EQ(r.text, Summary(1, 0));
  EXPECT_EQ(r.log.back(), "AR01-20240331001 TransManger Success!!");
  EXPECT_EQ(Value("SELECT TA025 FROM ACRTA"), "Y");
}

// A run killed while waiting for its third number leaves two committed, unsubmitted documents. The
// next run first submits those two, reporting it on its first log line, then makes and submits its
// own two. On the e-sign path that gives four jobs, on the approval path none.
TEST_P(JobDispatch, TheNextRunSubmitsWhatAKilledRunCommitted) {
  struct Case {
    std::string mode;  // e-sign setting, "" for approval
    std::string want;  // TA025 and TA048 of every document after the next run
  };
  const Case kCases[] = {{"", "YN YN YN YN"}, {"C", "NS NS NS NS"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.mode.empty() ? "approval" : "e-sign");
    ClearInvoices();
    Sql("DELETE FROM COPTG; DELETE FROM COPTH; DELETE FROM ADMMQ; UPDATE CMSMA SET MA060='N'");
    AutoApprove();
    if (!c.mode.empty()) SignSetting(c.mode);
    for (const char* n : {"20240301001", "20240302001", "20240303001", "20240304001"}) {
      AddDelivery(Source{.number = n});
    }
    // A separate temporary directory per case ("tmp" or "tmpC"), so the emptiness check sees only
    // this kill's files.
    const fs::path tmp = inst_.directory / ("tmp" + c.mode);
    fs::create_directories(tmp);
    // Killed while it waits for its third number: two documents committed, none submitted.
    RunKilledAtNumber(3, tmp);
    EXPECT_EQ(Values("SELECT TA025 || TA048 FROM ACRTA ORDER BY TA002"),
              c.mode.empty() ? "NN NN" : "N0 N0");
    EXPECT_TRUE(fs::is_empty(tmp)) << "the killed run left files in its temporary directory";

    const RunResult r = Run();
    const std::string first =
        "Submitted first: 2 receivable documents that an earlier run (queue Q1) committed and did "
        "not submit";
    EXPECT_EQ(r.text, first + "; " + Summary(2, 0));
    EXPECT_EQ(r.log.front(), first);
    if (c.mode.empty()) {
      // On the approval path the two leftover documents are approved right after the opening line,
      // before the run's own documents.
      EXPECT_THAT(std::vector<std::string>(r.log.begin() + 1, r.log.begin() + 3),
                  ElementsAre("AR01-20240331001 TransManger Success!!",
                              "AR01-20240331002 TransManger Success!!"));
    }
    EXPECT_EQ(Values("SELECT TA025 || TA048 FROM ACRTA ORDER BY TA002"), c.want);
    EXPECT_EQ(Count("VLTPD"), 0);
    EXPECT_EQ(PlatformRows("SELECT QJ001 FROM VLTQJ").size(), c.mode.empty() ? 0u : 4u);
    Sql("DELETE FROM ACRTB");
    PlatformRows("DELETE FROM VLTQD");
    PlatformRows("DELETE FROM VLTQJ");
  }
}

// After the kill the first document is marked approved by hand. The next run then submits only the
// second leftover document, approves its own third, and never approves the first a second time.
TEST_P(JobDispatch, DocumentsSubmittedBeforeTheRunWasKilledAreNotSubmittedAgain) {
  AutoApprove();
  for (const char* n : {"20240301001", "20240302001", "20240303001"}) {
    AddDelivery(Source{.number = n});
  }
  RunKilledAtNumber(3, inst_.directory);
  // As if the first had been approved just before the run was killed.
  Sql("UPDATE ACRTA SET TA025='Y' WHERE TA002='20240331001'");
  const RunResult r = Run();
  EXPECT_THAT(r.text, HasSubstr("Submitted first: 1 receivable documents"));
  EXPECT_THAT(r.log, Not(Contains("AR01-20240331001 TransManger Success!!")));
  EXPECT_THAT(r.log, Contains("AR01-20240331002 TransManger Success!!"));
  EXPECT_EQ(Values("SELECT TA025 FROM ACRTA ORDER BY TA002", ""), "YYY");
  EXPECT_EQ(Count("VLTPD"), 0);
}

// Without VLTPD the run still commits and approves its document, and says in the first log line
// and the alert log that the table is missing.
TEST_P(JobDispatch, ACompanyDatabaseWithoutThePendingTableStillRunsAndSaysWhatItLacks) {
  AutoApprove();
  Sql("DROP TABLE VLTPD");
  AddDelivery(Source{.number = "20240301001"});
  const RunResult r = Run();
  EXPECT_EQ(r.text, Summary(1, 0));
  EXPECT_THAT(r.log.front(), HasSubstr("has no table VLTPD"));
  EXPECT_THAT(AlertLog(), Contains(HasSubstr("has no table VLTPD")));
  EXPECT_EQ(Value("SELECT TA025 FROM ACRTA"), "Y");
}

}  // namespace
}  // namespace tessary::jobtest
