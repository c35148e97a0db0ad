/*
 * Checks the run-report records against what nlohmann::json parses back from them. Recorder stands
 * in for the report writer and keeps each record's text and tally. kAwkward and the Committed
 * fixture supply texts that need escaping, conversion from the system code page and byte
 * replacement. The tests cover a committed document field by field, rolled-back and skipped
 * outcomes, a source whose details were not read, and a leftover.
 */
#include "job/document_report.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <vector>

#include "platform/codepage.h"

namespace tessary {
namespace {

using nlohmann::ordered_json;

// Keeps what the job hands over, as the host's report file would receive it.
struct Recorder : RunReportWriter {
  struct Record {
    std::string json, record, outcome, reason, currency;
    double amount, tax, local_amount, local_tax;
  };
  std::vector<Record> records;

  // Copies every view at once, since the texts and the tally handed over need not outlive the
  // call.
  void WriteRecord(std::string_view json, const ReportTally& t) noexcept override {
    records.push_back({std::string(json), std::string(t.record), std::string(t.outcome),
                       std::string(t.reason), std::string(t.currency), t.amount, t.tax,
                       t.local_amount, t.local_tax});
  }
};

// Texts a company database may hold: quotes, backslashes, control characters, Chinese in the
// system code page, and bytes the code page cannot read.
const std::string kAwkward = Ansi(
                                 "A\"B\\C\nD\tE\x01"
                                 "F\x1f 客户 ") +
                             "\xff\x80";

// The third due date is left empty to show that an empty text still takes its place in the array.
DocumentReport Committed() {
  DocumentReport e;
  e.sequence = 7;
  e.source_kind = "28";
  e.source_type = "2301";
  e.source_number = kAwkward;
  e.customer = Ansi("客户01");
  e.currency = "NTD";
  e.outcome = DocumentReport::Outcome::kCommitted;
  e.type = "6101";
  e.number = "20250131001";
  e.invoice_customer = kAwkward;
  e.invoice_date = "20250131";
  e.due_dates = {"20250228", "20250305", "", "20250331"};
  e.written = true;
  e.lines = 5;
  e.amount = 1234.5;
  e.tax = 61.73;
  e.local_amount = 0.1 + 0.2;  // needs every digit to read back the same
  e.local_tax = 2;
  return e;
}

TEST(DocumentRecordTest, ACommittedDocumentIsOneLineOfJsonWithEveryField) {
  Recorder recorder;
  WriteDocumentRecord(Committed(), recorder);
  ASSERT_EQ(recorder.records.size(), 1u);
  const Recorder::Record& r = recorder.records[0];
  // A record must fit on one line of the report, so an escaped newline must not become a real one.
  EXPECT_EQ(r.json.find('\n'), std::string::npos);
  // The parser refuses text that is not UTF-8, so this also shows every text became UTF-8.
  const ordered_json got = ordered_json::parse(r.json);
  // The expected number is read back from the parsed record, because the trailing bytes come back
  // as replacement characters. Only the readable prefix is checked exactly.
  const std::string awkward = got["source"]["number"];
  EXPECT_THAT(awkward, testing::StartsWith("A\"B\\C\nD\tE\x01"
                                           "F\x1f 客户 "));
  const ordered_json want = {{"record", "document"},
                             {"seq", 7},
                             {"source",
                              {{"kind", "delivery"},
                               {"type", "2301"},
                               {"number", awkward},
                               {"customer", "客户01"},
                               {"currency", "NTD"}}},
                             {"outcome", "committed"},
                             {"document",
                              {{"type", "6101"},
                               {"number", "20250131001"},
                               {"customer", awkward},
                               {"invoiceDate", "20250131"},
                               {"dueDates", {"20250228", "20250305", "", "20250331"}},
                               {"lines", 5},
                               {"amount", 1234.5},
                               {"tax", 61.73},
                               {"localAmount", 0.1 + 0.2},
                               {"localTax", 2}}}};
  EXPECT_EQ(got, want) << got.dump(2);
  // Compared exactly, not with a tolerance, so a rounded text would fail.
  EXPECT_EQ(got["document"]["localAmount"].get<double>(), 0.1 + 0.2);

  // The tally carries what the record adds to the report's totals.
  EXPECT_EQ(r.record, "document");
  EXPECT_EQ(r.outcome, "committed");
  EXPECT_EQ(r.reason, "");
  EXPECT_EQ(r.currency, "NTD");
  EXPECT_EQ(r.amount, 1234.5);
  EXPECT_EQ(r.tax, 61.73);
  EXPECT_EQ(r.local_amount, 0.1 + 0.2);
  EXPECT_EQ(r.local_tax, 2);
}

// Each case erases record, seq and source from the parsed object and compares what is left. It
// then checks the tally: no currency, and all four sums zero.
TEST(DocumentRecordTest, OtherOutcomesCarryTheirReasonOrErrorAndAddNoSums) {
  struct Case {
    const char* name;
    DocumentReport entry;
    ordered_json want;  // the fields after "seq" and "source"
    const char* reason;
  };
  DocumentReport rolled_back = Committed();
  rolled_back.outcome = DocumentReport::Outcome::kRolledBack;
  // The detail carries quotes, Chinese text and a carriage return plus newline, and all of them
  // must come back unchanged.
  rolled_back.detail = Ansi("违反 \"UNIQUE\" 约束\r\n");
  DocumentReport numbered = rolled_back;  // failed after its number, before its header
  // numbered keeps its number but is not written, so its document object holds only type and
  // number.
  numbered.written = false;
  DocumentReport skipped = Committed();
  skipped.outcome = DocumentReport::Outcome::kSkipped;
  skipped.reason = SkipReason::kOutsideClosingWindow;
  skipped.detail = "closing day 25";
  // Built from Committed's own record, so the rolled-back case expects exactly the document object
  // that a committed record carries.
  const ordered_json written_document = ordered_json::parse([] {
    Recorder r;
    WriteDocumentRecord(Committed(), r);
    return r.records[0].json;
  }())["document"];
  const Case cases[] = {
      {"rolled back",
       rolled_back,
       {{"outcome", "rolledBack"},
        {"error", "违反 \"UNIQUE\" 约束\r\n"},
        {"document", written_document}},
       ""},
      {"rolled back before its header",
       numbered,
       {{"outcome", "rolledBack"},
        {"error", "违反 \"UNIQUE\" 约束\r\n"},
        {"document", {{"type", "6101"}, {"number", "20250131001"}}}},
       ""},
      {"skipped",
       skipped,
       {{"outcome", "skipped"},
        {"reason", "outsideClosingWindow"},
        {"reasonText", "no line lies in the customer's closing-day window"},
        {"detail", "closing day 25"}},
       "outsideClosingWindow"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder recorder;
    WriteDocumentRecord(c.entry, recorder);
    ASSERT_EQ(recorder.records.size(), 1u);
    const Recorder::Record& r = recorder.records[0];
    EXPECT_EQ(r.json.find('\n'), std::string::npos);
    ordered_json got = ordered_json::parse(r.json);
    got.erase("record");
    got.erase("seq");
    got.erase("source");
    EXPECT_EQ(got, c.want) << got.dump(2);
    EXPECT_EQ(r.outcome, c.want["outcome"].get<std::string>());
    EXPECT_EQ(r.reason, c.reason);
    EXPECT_EQ(r.currency, "");
    EXPECT_EQ(r.amount + r.tax + r.local_amount + r.local_tax, 0);
  }
}

// An empty source_kind gives a null kind, and the empty customer is still written as "". The copy
// with "29" checks the return kind.
TEST(DocumentRecordTest, ASourceWhoseDetailsWereNotReadHasNoKind) {
  DocumentReport e;
  e.sequence = 1;
  e.source_type = "2301";
  e.source_number = "X1";
  e.outcome = DocumentReport::Outcome::kSkipped;
  e.reason = SkipReason::kError;
  DocumentReport returned = e;
  returned.source_kind = "29";
  const ordered_json unread = ordered_json::parse(DocumentRecord(e));
  EXPECT_TRUE(unread["source"]["kind"].is_null());
  EXPECT_EQ(unread["source"]["customer"], "");
  EXPECT_EQ(unread["reason"], "error");
  EXPECT_EQ(ordered_json::parse(DocumentRecord(returned))["source"]["kind"], "return");
}

// The state "waiting" must appear both as the record's field and as the tally's outcome.
TEST(DocumentRecordTest, ALeftoverIsCountedUnderItsState) {
  Recorder recorder;
  WriteLeftoverRecord("6101", kAwkward, "20250131", "Q1", "waiting", recorder);
  ASSERT_EQ(recorder.records.size(), 1u);
  const ordered_json got = ordered_json::parse(recorder.records[0].json);
  EXPECT_EQ(got["record"], "leftover");
  EXPECT_THAT(got["number"].get<std::string>(), testing::StartsWith("A\"B\\C\nD\tE"));
  EXPECT_EQ(got["invoiceDate"], "20250131");
  EXPECT_EQ(got["queue"], "Q1");
  EXPECT_EQ(got["state"], "waiting");
  EXPECT_EQ(recorder.records[0].record, "leftover");
  EXPECT_EQ(recorder.records[0].outcome, "waiting");
}

}  // namespace
}  // namespace tessary
