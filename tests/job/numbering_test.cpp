// Document numbers: from the validator, counted up when taken, and the ends of numbering.

#include <gmock/gmock.h>

#include <cstdlib>

#include "job_fixture.h"

namespace tessary::jobtest {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Adds two helpers to the shared fixture: one sets what the test validator answers, the other
// occupies a receivable number before a run.
class JobNumbering : public JobTest {
 protected:
  // The test validator answers these numbers, one per call.
  void ValidatorAnswers(std::string_view numbers) {
    // The registry is pointed at the test server library only on the first call in a test; later
    // calls in the same test change only the answers.
    if (!test_validator_) UseTestServer("ValidatorS.Class1");
    test_validator_ = true;
    // The answers go through the environment, and the third argument 1 overwrites any earlier
    // list, so each call replaces the answers that run processes started afterwards see.
    setenv("SORV07_TEST_NUMBERS", std::string(numbers).c_str(), 1);
  }
  void TakeNumber(std::string_view number) {
    // A bare AR01 header with only its key columns filled makes this number already taken when the
    // run tries to insert its own header.
    Insert("ACRTA", {{"TA001", "AR01"}, {"TA002", std::string(number)}});
  }

 private:
  // Set once UseTestServer has run, so the registry file is rewritten only once per test.
  bool test_validator_ = false;
};

// Every test of this suite runs once with SQLite files and once on the PostgreSQL server.
INSTANTIATE_TEST_SUITE_P(Engines, JobNumbering, BothEngines(), EngineTestName);

TEST_P(JobNumbering, NumbersStartWithTheDateInTheCompanysDateKind) {
  AddDelivery(Source{.number = "20240301001"});
  struct Case {
    std::string kind, want;
  };
  // Sys001 picks the form of the date at the front of the number, followed by serial 001. For
  // example, kind 2 turns invoice date 20240331 into 03312024001. Kinds 4 and 5 give the same
  // number, and the unknown kind "x" gives the same number as kind 1.
  const Case kCases[] = {{"1", "20240331001"}, {"2", "03312024001"}, {"3", "31032024001"},
                         {"4", "1130331001"},  {"5", "1130331001"},  {"x", "20240331001"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.kind);
    // The single delivery is invoiced again in each case, so existing headers must go first or the
    // run would find nothing to invoice.
    ClearInvoices();
    SetSetting("Sys001", c.kind);
    EXPECT_EQ(Run().text, Summary(1, 0));
    EXPECT_EQ(Value("SELECT TA002 FROM ACRTA"), c.want);
  }
}

TEST_P(JobNumbering, NumbersTakenMeanwhileAreCountedUp) {
  // Both documents start from this answer. The first finds 001 and 002 taken and lands on 003; the
  // second then also finds 003 taken and lands on 004, as the log shows.
  ValidatorAnswers("20240331001");
  TakeNumber("20240331001");
  TakeNumber("20240331002");
  AddDelivery(Source{.number = "20240301001"});
  AddDelivery(Source{.number = "20240302001"});

  const RunResult r = Run();
  EXPECT_EQ(r.text, Summary(2, 0));
  EXPECT_THAT(
      LogOutline(r.log),
      ElementsAre("ACRTA 20240331001", "ACRTA 20240331002", "ACRTA 20240331003",
                  "ACRTB 20240331003 0001", "TOTALS 20240331003", "Commit !!", "ACRTA 20240331001",
                  "ACRTA 20240331002", "ACRTA 20240331003", "ACRTA 20240331004",
                  "ACRTB 20240331004 0001", "TOTALS 20240331004", "Commit !!"));
  // TB006 ties each receivable line to its source delivery: the first delivery gets the lower
  // number.
  EXPECT_EQ(Values("SELECT TB002 || '<-' || TB006 FROM ACRTB ORDER BY TB002"),
            "20240331003<-20240301001 20240331004<-20240302001");
}

TEST_P(JobNumbering, ATakenNumberIsAskedForAgainInsideTheTransaction) {
  // The second answer comes after the first number turned out taken: the validator is asked
  // again once the document holds the write lock, before counting up.
  ValidatorAnswers("20240331001,20240331007,20240331007");
  TakeNumber("20240331001");
  TakeNumber("20240331007");
  AddDelivery(Source{.number = "20240301001"});
  const RunResult r = Run();
  EXPECT_EQ(r.text, Summary(1, 0));
  // Had the job counted up from 001 without asking again, it would have landed on 002. Asking
  // again gives 007, which is also taken, so counting up yields 008.
  EXPECT_THAT(LogOutline(r.log),
              ElementsAre("ACRTA 20240331001", "ACRTA 20240331007", "ACRTA 20240331008",
                          "ACRTB 20240331008 0001", "TOTALS 20240331008", "Commit !!"));
}

TEST_P(JobNumbering, NumbersThatCannotBeCountedUpEndTheRun) {
  AddDelivery(Source{.number = "20240301001"});
  AddDelivery(Source{.number = "20240302001"});
  struct Case {
    std::string number;
    int serial_length;
  };
  // Each number is already taken, and counting it up cannot produce a usable next number under the
  // serial length MQ006 of document type AR01. For example, 999 with length 3 has no next serial.
  const Case kCases[] = {
      {"20240331999", 3},   // the serial overflows
      {"2024A331001", 3},   // not a number
      {"202403310001", 4},  // too long to count up
      {"20240331001", 0},   // no serial length
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.number);
    // Each case starts without headers and with its own serial length for AR01.
    Sql("DELETE FROM ACRTA; UPDATE CMSMQ SET MQ006=" + std::to_string(c.serial_length) +
        " WHERE MQ001='AR01'");
    ValidatorAnswers(c.number);
    TakeNumber(c.number);
    const RunResult r = Run();
    EXPECT_EQ(r.error, "");
    // The document is rolled back and counted so; the run ends after it.
    EXPECT_EQ(r.text, "抢单号一直失败,请稍后再运行!; " + Summary(0, 1));
    EXPECT_THAT(LogOutline(r.log), ElementsAre("ACRTA " + c.number, "RollBack !!"));
    // The single header left is the one TakeNumber inserted; the run's failed header is gone.
    EXPECT_EQ(Count("ACRTA"), 1);
    EXPECT_EQ(Count("ACRTB"), 0);
  }
}

TEST_P(JobNumbering, NoNumberFromTheValidatorEndsTheRun) {
  AddDelivery(Source{.number = "20240301001"});
  AddDelivery(Source{.number = "20240302001"});
  // The validator has no number for a document type without serial length.
  Sql("UPDATE CMSMQ SET MQ006=0 WHERE MQ001='AR01'");
  const RunResult r = Run();
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.text,
            "取单号异常，请check tessary\\LOG\\ 的log档，检查为环境异常或是信息设置异常!!; " +
                Summary(0, 0));
  // The run ends before any insert, so nothing is logged and nothing is counted as a commit or
  // rollback.
  EXPECT_THAT(r.log, ::testing::IsEmpty());
  EXPECT_EQ(Count("ACRTA"), 0);
}

TEST_P(JobNumbering, ValidatorErrorsSkipTheDocument) {
  // The answer RAISE makes the test validator fail its call; each delivery is skipped rather than
  // rolled back, and the alert log names the skipped source document.
  ValidatorAnswers("RAISE");
  AddDelivery(Source{.number = "20240301001"});
  AddDelivery(Source{.number = "20240302001"});
  const RunResult r = Run();
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.text, Summary(0, 0));
  EXPECT_THAT(r.log, ElementsAre("BeforeOneBatch or AfterOneBatch Error!!",
                                 "BeforeOneBatch or AfterOneBatch Error!!"));
  EXPECT_THAT(AlertLog(), Contains(HasSubstr("S201-20240302001 skipped: ValidatorS.Class1: "
                                             "QueryMaxSeq: test failure")));
  EXPECT_EQ(Count("ACRTA"), 0);
}

TEST_P(JobNumbering, OtherInsertErrorsRollTheDocumentBackWithoutRenumbering) {
  // The trigger refuses the header insert for the first delivery only, since its TA097 holds the
  // source customer C002.
  RefuseInsert("ACRTA", "NEW.TA097='C002'", "customer C002 is blocked");
  AddDelivery(Source{.number = "20240301001", .customer = "C002"});
  AddDelivery(Source{.number = "20240302001"});
  const RunResult r = Run();
  EXPECT_EQ(r.text, Summary(1, 1));
  // After the rollback, the second delivery gets 20240331001 again: a refused insert does not
  // count the number up, because the number was not taken.
  EXPECT_THAT(LogOutline(r.log),
              ElementsAre("ACRTA 20240331001", "RollBack !!", "ACRTA 20240331001",
                          "ACRTB 20240331001 0001", "TOTALS 20240331001", "Commit !!"));
  EXPECT_THAT(AlertLog(), Contains(HasSubstr("AR01-20240331001 rolled back: ")));
  EXPECT_THAT(AlertLog(), Contains(HasSubstr("customer C002 is blocked")));
  EXPECT_EQ(Value("SELECT TB006 FROM ACRTB"), "20240302001");
}

}  // namespace
}  // namespace tessary::jobtest
