#pragma once

// TdmSorv07: the batch job "Sorv07". It turns approved sales deliveries and returns with open
// lines into receivable documents of the program "ACRI02" (header ACRTA, lines ACRTB), one per
// source document in a transaction of its own, numbered by the validator server, and submits
// the committed documents for approval or electronic signing after the last one.
//
// Its definition is split by part, each file in src/job/ named after the part it holds:
//   sorv07.cpp    the hooks' setup (checks, statements, settings), acceptance of a candidate and
//                 the steps of one document
//   header.cpp    number request, the header's facts and its insert with renumbering
//   lines.cpp     the lines and the header totals
//   rounding.cpp  the rounding adjustment
//   dispatch.cpp  approval and e-sign submission, and the pending documents of earlier runs
// The document itself (its columns, values and state) is job/receivable_document.h.

#include <exception>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/base_batch.h"
#include "job/document_report.h"
#include "job/invoice_dates.h"
#include "job/job_options.h"
#include "job/receivable_document.h"
#include "job/run_owner.h"

namespace tessary {

class TdmSorv07 : public TdmBatch {
 public:
  TdmSorv07() = default;

  // Hooks, in the framework's slot order. Each calls the inherited hook first.
  // BeforeBatch: run-wide settings of the receivable document type; then the submission of the
  // documents that earlier runs committed and did not submit.
  void BeforeBatch() override;
  // AfterBatch: approval or e-sign submission of the documents committed in the run.
  void AfterBatch() override;
  // PrepareBatch: sets every statement of the run once; the record loop then reuses them.
  void PrepareBatch() override;
  // BeforeOneBatch: acceptance tests of the current candidate, invoice date, number request
  // and header values; true when a document is to be created.
  bool BeforeOneBatch() override;
  // OneBatch: the framework's transaction around DoOneBatch; a document whose transaction
  // rolled back is dropped from the submission list.
  void OneBatch() override;
  // DoOneBatch: header insert with renumbering, lines and totals of one document.
  void DoOneBatch() override;
  // CheckBatch: reads and checks the options and the database kind; false, with a result
  // message saying what to fix, when the run cannot go on.
  bool CheckBatch() override;
  // InitBatch: program code, backend servers and the program whose approval server applies.
  void InitBatch() override;

  // Query components the job adds to the data module.
  db::TVlADOQuery& SelectAJSMA = AddQuery("SelectAJSMA");
  db::TVlADOQuery& qryInsert1 = AddQuery("qryInsert1");
  db::TVlADOQuery& qryInsert2 = AddQuery("qryInsert2");
  db::TVlADOQuery& qryTemp1 = AddQuery("qryTemp1");
  db::TVlADOQuery& UpdateACRTA = AddQuery("UpdateACRTA");
  db::TVlADOQuery& SumACRTB = AddQuery("SumACRTB");
  db::TVlADOQuery& qryMTPMB = AddQuery("qryMTPMB");
  db::TVlADOQuery& SelectLiveLines = AddQuery("SelectLiveLines");
  db::TVlADOQuery& LockCOPTG = AddQuery("LockCOPTG");
  db::TVlADOQuery& LockCOPTI = AddQuery("LockCOPTI");
  db::TVlADOQuery& SelectCMSMF = AddQuery("SelectCMSMF");
  db::TVlADOQuery& SelectACRTB = AddQuery("SelectACRTB");
  db::TVlADOQuery& UpdateACRTB = AddQuery("UpdateACRTB");
  // The documents committed and not yet submitted, kept in the company database (table VLTPD)
  // so that a run that ends before its submission loses none.
  db::TVlADOQuery& InsertPending = AddQuery("InsertPending");
  db::TVlADOQuery& DeletePending = AddQuery("DeletePending");
  db::TVlADOQuery& SelectPending = AddQuery("SelectPending");
  db::TVlADOQuery& ClaimPending = AddQuery("ClaimPending");
  db::TVlADOQuery& SelectSubmitted = AddQuery("SelectSubmitted");

 private:
  // The program whose documents the job creates and whose settings it reads.
  static constexpr std::string_view kProgram = "ACRI02";

  // A document committed in the run, in creation order.
  struct CreatedDocument {
    std::string number;
    std::string invoice_date;
  };
  // Documents in creation order, packed: a long run commits many.
  class CreatedDocuments {
   public:
    class Iterator {
     public:
      Iterator(const db::RowStore* rows, size_t index) : rows_(rows), index_(index) {}
      CreatedDocument operator*() const {
        const db::RowStore::Row row = (*rows_)[index_];
        return {row[0].Text(), row[1].Text()};
      }
      Iterator& operator++() {
        ++index_;
        return *this;
      }
      friend bool operator==(const Iterator& a, const Iterator& b) { return a.index_ == b.index_; }

     private:
      const db::RowStore* rows_;
      size_t index_;
    };
    void push_back(const CreatedDocument& doc) {
      rows_.AddText(doc.number);
      rows_.AddText(doc.invoice_date);
      rows_.EndRow();
    }
    size_t size() const { return rows_.size(); }
    bool empty() const { return rows_.empty(); }
    // Keeps the first count documents.
    void resize(size_t count) { rows_.Truncate(count); }
    void clear() { rows_.clear(); }
    Iterator begin() const { return {&rows_, 0}; }
    Iterator end() const { return {&rows_, rows_.size()}; }

   private:
    db::RowStore rows_;
  };

  // Runs a statement with values; raises when the statement needs more values than given.
  void Exec(db::TVlADOQuery& query, const Variant& values);
  // The values of a statement to be run later; raises as Exec does.
  void SetValues(db::TVlADOQuery& query, const Variant& values);
  // Exec of two reads whose values are known before either answers: one round trip on a server.
  void ExecReads(db::TVlADOQuery& first, const Variant& first_values, db::TVlADOQuery& second,
                 const Variant& second_values);

  // Acceptance and header (BeforeOneBatch). The route's and the customer's rows are read
  // together; the route decides whether the customer's is used.
  void ReadRouteAndCustomer();
  bool RouteBelongsToCompany() const;
  // True when the current detail row goes into the document: any row in date mode 1, a row
  // inside the closing-day window in date mode 2.
  bool RowIncluded() const;
  // Moves the detail cursor to the first included row from the current one.
  bool FindIncludedRow();
  // The validator's next number, or "" when it has none.
  std::string AskValidator();
  bool RequestNumber();
  void FillHeaderValues();

  // Writes to the batch log and the alert log why a candidate created no document.
  void ReportDropped(const std::string& source, std::string_view why);
  // "Sorv07: ", or "Sorv07 (preview): " in a preview: the start of the job's alert-log lines.
  std::string AlertPrefix() const;

  // The run report's entry of the current candidate, handed on once its outcome is known.
  void ReportSkipped(SkipReason reason, std::string detail);
  void ReportCandidate();
  // In a preview every document is rolled back, so the validator, which numbers after the
  // documents that exist, would give each one the number of the one before. The number it gives
  // is moved past the numbers the preview's own documents took, as a run that committed them
  // would have been given.
  std::string PreviewNumber(std::string number) const;
  // The key of preview_numbers_ for a number: document type, number prefix and length.
  std::string PreviewNumberKey(const std::string& number) const;

  // One document (DoOneBatch).
  // Locks the source document's header row until the document's transaction ends, so that
  // another run invoicing the same document, on this machine or another, waits here; then reads
  // its lines invoiced meanwhile and inserts the header with its first number, all in one round
  // trip on a server (a document whose lines were taken meanwhile rolls its header back with
  // it, and the batch log shows its header only when the document goes on).
  struct HeaderAttempt {
    bool inserted = false;       // false: its number was taken
    std::exception_ptr failure;  // the insert's own failure, raised after the lines' check
  };
  HeaderAttempt LockSourceAndInsertHeader();
  // Whether a line read by LockSourceAndInsertHeader is one this document would invoice.
  bool SourceLinesTaken();
  // Has the next candidate's detail read run with this document's commit, in its round trip on
  // a server; BeforeOneBatch's read of it then takes those rows.
  void ReadNextDetailAfterCommit();
  // The header with renumbering after a taken number; first: the outcome of its first insert
  // (LockSourceAndInsertHeader).
  void InsertHeader(const HeaderAttempt& first);
  void WriteLines();
  // The sums of TB017, TB018, TB019 and TB020 over the document's lines (0 without lines);
  // key_values_ then holds the document's key.
  struct LineSums {
    double s17, s18, s19, s20;
  };
  LineSums ReadLineSums();
  // The rounding adjustment (when switched on): moves the differences between the line sums
  // and the amounts the tax rule gives for the document into its lines.
  void AdjustRounding();
  // Pushes difference into the lines' column (and paired_column, when given), largest line
  // first; false when there was no difference.
  bool PushDifferenceIntoLines(std::string_view column, std::string_view paired_column,
                               double difference);
  void WriteTotals();

  // Submission (AfterBatch, and BeforeBatch for what earlier runs left).
  struct Submission {
    enum class Path { kNone, kSign, kApprove } path = Path::kNone;
    std::string second_value;  // the e-sign job's element 5 of the detail
  };
  // How documents of type are submitted: the e-sign status default and auto-approve flag of the
  // type, and its e-sign mode setting.
  Submission SubmissionFor(const std::string& type, const std::string& esign_default,
                           const std::string& auto_approve);
  // The auto-approve flag of type (first character of MQ015, "N" when empty; "" without a row),
  // with its serial length (MQ006, unchanged without a row).
  std::string ReadDocumentType(const std::string& type, int& serial_length);
  void Submit(const std::string& type, const Submission& how, const CreatedDocuments& docs);
  void SubmitForSigning(const std::string& type, const std::string& second_value,
                        const CreatedDocuments& docs);
  void SubmitForApproval(const std::string& type, const CreatedDocuments& docs);
  // The end of the result message on documents whose submission failed: whether the next run
  // submits them again.
  std::string SubmittedAgain() const;
  // The pending record of a document: written in its transaction, removed once submitted.
  void KeepPending();
  void ForgetPending(const std::string& type, const std::string& number);
  // The same for documents that nothing will submit.
  void ForgetPending(const std::string& type, const CreatedDocuments& docs);
  // A pending document of a run that has ended, and the queue of that run.
  struct Leftover {
    CreatedDocument doc;
    std::string queue;
  };
  // Takes over the pending documents of runs that have ended, by document type; none when the
  // company database has no table for them (keep_pending_ tells). A preview finds them and
  // leaves them where they are.
  std::map<std::string, std::vector<Leftover>> TakeOverLeftovers();
  // Submits what TakeOverLeftovers took, as the settings of each document type say. A preview
  // only tells what it found.
  void SubmitLeftovers();
  // Tells the batch log, the result and the run report of leftovers (state "waiting" or
  // "submitted"): before + "N receivable documents that an earlier run (queue Q) committed and
  // did not submit" + after.
  void ReportLeftovers(const std::map<std::string, std::vector<Leftover>>& leftovers,
                       std::string_view state, std::string_view before, std::string_view after);

  // Run-wide, set by CheckBatch, PrepareBatch and BeforeBatch.
  Sorv07Options options_;
  bool prepared_ = false;
  std::string local_currency_, closing_date_;
  int date_kind_ = 1;
  int serial_length_ = 0;
  std::string auto_approve_, esign_default_;
  bool rounding_adjustment_ = false;  // [Sorv07] RoundingAdjustment=1 of TessaryS.ini
  std::string local_decimals_;        // MF004 of the local currency; empty when unknown

  // Per document, set by BeforeOneBatch and used by DoOneBatch.
  ClosingWindow window_;
  std::string invoice_date_;
  // The document at hand: number, header and line values, line count, insert state.
  ReceivableDocument document_;
  // The source document's currency (TG011), tax kind (TG017) and exchange rate (TG012), for the
  // rounding adjustment.
  std::string source_currency_, source_tax_kind_;
  double source_exchange_rate_ = 0;

  CreatedDocuments created_;
  // The run report's entry of the current candidate; candidates met so far.
  DocumentReport entry_;
  bool entry_reported_ = true;
  int candidates_met_ = 0;
  // Preview: the highest number its documents took, by document type, number prefix and length.
  std::map<std::string, std::string> preview_numbers_;
  // The run, as holder of its pending documents; kept_pending_ is false when the company
  // database has no table for them.
  std::optional<RunOwner> owner_;
  bool keep_pending_ = false;

  // Value arrays, sized once and refilled per document.
  Variant one_value_ = Variant::CreateArray(0, 0);
  Variant route_value_ = Variant::CreateArray(0, 0);
  Variant detail_values_ = Variant::CreateArray(0, 3);
  Variant key_values_ = Variant::CreateArray(0, 1);
  Variant total_values_ = Variant::CreateArray(0, 7);
  Variant line_update_values_ = Variant::CreateArray(0, 4);
  Variant pending_values_ = Variant::CreateArray(0, 5);
  // The batch log's text of the statement at hand, its memory kept from one to the next.
  std::string log_text_;
};

}  // namespace tessary
