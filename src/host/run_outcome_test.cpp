/*
 * Tests ClassifyRun through a table of cases, each built into RunFacts with "Nada que hacer" as
 * the installation's nothing-to-do text. The cases cover every status path, with report tallies
 * and with the result text alone. Further tests check that the counts JSON takes tallies over the
 * summary, that OptionWarnings flags date options that are not dates, and that NearestWord finds
 * mistyped command names.
 */
#include "host/run_outcome.h"

#include <gtest/gtest.h>

#include "host/run_params.h"

namespace tessary::host {
namespace {

// A tally of documents: c committed, r rolled back, s skipped (reason "closed"), f failed
// submissions.
ReportTotals Tally(int c, int r, int s, int f) {
  // Each ReportTally is added as one record; the "approvals failed by record" case expects the f
  // submission records to come back as approvals_failed.
  ReportTotals t;
  for (int i = 0; i < c; ++i) t.Add(ReportTally{.record = "document", .outcome = "committed"});
  for (int i = 0; i < r; ++i) t.Add(ReportTally{.record = "document", .outcome = "rolledBack"});
  for (int i = 0; i < s; ++i) {
    t.Add(ReportTally{.record = "document", .outcome = "skipped", .reason = "closed"});
  }
  for (int i = 0; i < f; ++i) t.Add(ReportTally{.record = "submission", .outcome = "failed"});
  return t;
}

TEST(RunOutcomeTest, ResultTextAndTalliesGiveTheStatus) {
  // The trailing "; " mimics the separator between the job's messages, which Blank ignores.
  const std::string summary = "Commits: 3 Records, RollBacks: 0 Records; ";
  struct Case {
    const char* name;
    std::string text;
    bool raised = false;
    int stop = 0;
    // By default a log is expected and written, so only cases that turn log_written off reach the
    // log reason.
    bool log_expected = true, log_written = true;
    // Left empty for cases of a module without run reports; it is passed to ClassifyRun as a null
    // pointer.
    std::optional<ReportTotals> totals;
    int want_exit;
    const char* want_status;
    int want_approvals = 0;
  };
  // Points to watch: "invalid company database name" has no summary, so it is refused; "nothing to
  // do, log not written" is incomplete, not refused, because the log message is erased before the
  // problem check while log_failed still adds a reason; the progress-window case stays completed
  // because its message only warns.
  const Case cases[] = {
      {"all committed", summary, false, 0, true, true, Tally(3, 0, 0, 0), 0, "completed"},
      {"skips with reasons", summary, false, 0, true, true, Tally(3, 0, 2, 0), 0, "completed"},
      {"nothing to do (built-in text)",
       "无符合的信息!!; Commits: 0 Records, RollBacks: 0 Records; ", false, 0, true, true,
       Tally(0, 0, 0, 0), 0, "completed"},
      {"nothing to do (installation's text)",
       "Nada que hacer; Commits: 0 Records, RollBacks: 0 Records; ", false, 0, true, true,
       Tally(0, 0, 0, 0), 0, "completed"},
      {"leftovers submitted first",
       "Submitted first: 4 receivable documents that an earlier run (queue Q1) committed and did "
       "not submit; " +
           summary,
       false, 0, true, true, Tally(3, 0, 0, 0), 0, "completed"},
      {"preview",
       "Preview: every document was rolled back; nothing was written or submitted; " + summary,
       false, 0, true, true, Tally(3, 0, 0, 0), 0, "completed"},
      {"log switched off", summary, false, 0, false, false, Tally(3, 0, 0, 0), 0, "completed"},
      {"raised", summary, true, 0, true, false, Tally(1, 0, 0, 0), 1, "raised"},
      {"invalid company database name", "Invalid company database name \"a b\": ...; ", false, 0,
       true, false, Tally(0, 0, 0, 0), 3, "refused"},
      {"option refused", "Sorv07: job option 13 ...; Commits: 0 Records, RollBacks: 0 Records; ",
       false, 0, true, false, Tally(0, 0, 0, 0), 3, "refused"},
      {"module without reports refused", "No UserID !!; Commits: 0 Records, RollBacks: 0 Records; ",
       false, 0, true, false, std::nullopt, 3, "refused"},
      {"rolled back", "Commits: 2 Records, RollBacks: 1 Records; ", false, 0, true, true,
       Tally(2, 1, 0, 0), 4, "incomplete"},
      {"rolled back, no report", "Commits: 2 Records, RollBacks: 1 Records; ", false, 0, true, true,
       std::nullopt, 4, "incomplete"},
      {"approvals failed by record", summary, false, 0, true, true, Tally(3, 0, 0, 2), 4,
       "incomplete", 2},
      {"approvals failed by text",
       "Sorv07: 2 of 3 documents were not approved (TransManger Failure!! in the batch log; the "
       "alert log says why); " +
           summary,
       false, 0, true, true, Tally(3, 0, 0, 0), 4, "incomplete", 2},
      {"log not written", summary + "Write To LogFile Error!!; ", false, 0, true, false,
       Tally(3, 0, 0, 0), 4, "incomplete"},
      {"log missing without the error text", summary, false, 0, true, false, Tally(3, 0, 0, 0), 4,
       "incomplete"},
      {"nothing to do, log not written",
       "无符合的信息!!; Commits: 0 Records, RollBacks: 0 Records; Write To LogFile Error!!; ",
       false, 0, true, false, Tally(0, 0, 0, 0), 4, "incomplete"},
      {"numbers ran out after a document",
       "抢单号一直失败,请稍后再运行!; Commits: 1 Records, RollBacks: 0 Records; ", false, 0, true,
       true, Tally(1, 0, 0, 0), 4, "incomplete"},
      {"user-defined fields failed",
       "Commits: 3 Records, RollBacks: 0 Records\r\n(Error in Deal With User Define Data); ", false,
       0, true, true, Tally(3, 0, 0, 0), 4, "incomplete"},
      {"progress window without its conversion library",
       "Load Library Vllanguage.so Error! (/a/Vllanguage.so (missing), x; install it beside the "
       "batch module or tessary-batch, or in a directory of [WorkDLLPath] in TessaryS.ini); " +
           summary,
       false, 0, true, true, Tally(3, 0, 0, 0), 0, "completed"},
      {"stopped by SIGTERM", "Stopped on request (signal 15) after 2 of 9 documents; " + summary,
       false, 15, true, true, Tally(2, 0, 0, 0), 143, "stopped"},
      {"stopped by SIGINT", summary, false, 2, true, true, Tally(2, 0, 0, 0), 130, "stopped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The totals pointer refers into the case's own optional, which outlives the call.
    const RunClassification got = ClassifyRun({.raised = c.raised,
                                               .result_text = c.text,
                                               .stop_signal = c.stop,
                                               .log_expected = c.log_expected,
                                               .log_written = c.log_written,
                                               .totals = c.totals ? &*c.totals : nullptr,
                                               .nothing_to_do = {"Nada que hacer"}});
    EXPECT_EQ(got.exit_status, c.want_exit);
    EXPECT_EQ(got.status, c.want_status);
    EXPECT_EQ(got.counts.approvals_failed, c.want_approvals);
    // A raised run returns exit 1 with no reasons, so the pairing of exit 0 with no reasons holds
    // only for the other paths.
    if (!c.raised) {
      EXPECT_EQ(got.exit_status == 0, got.reasons.empty());
    }
  }
}

TEST(RunOutcomeTest, CountsComeFromTheTalliesOrElseTheSummary) {
  const ReportTotals t = Tally(4, 1, 2, 0);
  // With tallies present the summary's 9 and 9 are ignored: the counts show 4 committed, 1 rolled
  // back and 2 skipped for "closed".
  const RunClassification with =
      ClassifyRun({.result_text = "Commits: 9 Records, RollBacks: 9 Records; ",
                   .totals = &t,
                   .nothing_to_do = {}});
  EXPECT_EQ(CountsJson(with.counts).dump(),
            R"({"committed":4,"rolledBack":1,"skipped":{"closed":2},"approvalsFailed":0})");
  // Without tallies, committed and rolledBack come from the summary and skipped stays an empty
  // object.
  const RunClassification without = ClassifyRun(
      {.result_text = "Commits: 9 Records, RollBacks: 2 Records; ", .nothing_to_do = {}});
  EXPECT_EQ(CountsJson(without.counts).dump(),
            R"({"committed":9,"rolledBack":2,"skipped":{},"approvalsFailed":0})");
}

TEST(RunOutcomeTest, DateOptionsThatAreNoDatesAreWarnedAbout) {
  struct Case {
    int option;
    const char* value;
    bool warned;
  };
  // Options 2 and 13 pass as YYYYMMDD, or, for option 2, as "a..b" or "a.."; dashes, hyphenated
  // dates and six-digit months get one warning each, and option 7 is not checked as a date.
  constexpr Case kCases[] = {
      {2, "20240301..20240331", false}, {2, "20240301..", false},  {2, "20240301", false},
      {2, "20240301-20240331", true},   {2, "2024-03-01..", true}, {2, "202403", true},
      {13, "20240331", false},          {13, "2024-03-31", true},  {7, "C005", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.option) + "=" + c.value);
    EXPECT_EQ(OptionWarnings({{c.option, c.value}}).size(), c.warned ? 1U : 0U);
  }
}

TEST(RunOutcomeTest, AMistypedCommandGetsTheNearestName) {
  const std::vector<std::string> names = {"run", "demo", "report", "history", "update"};
  EXPECT_EQ(NearestWord("rnu", names), "run");
  EXPECT_EQ(NearestWord("hsitory", names), "history");
  EXPECT_EQ(NearestWord("dmeo", names), "demo");
  // Every name is more than two edits away from "frobnicate", so the lookup gives an empty string.
  EXPECT_EQ(NearestWord("frobnicate", names), "");
}

}  // namespace
}  // namespace tessary::host
