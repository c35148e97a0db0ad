// TdmSorv07: declaration to the framework, options, statements and the per-candidate hooks.

#include "job/sorv07.h"

#include <string>
#include <vector>

#include "common/text.h"
#include "diagnostics/alert_log.h"
#include "job/rounding.h"
#include "job/statements.h"
#include "platform/ascii.h"
#include "platform/exception.h"

namespace tessary {
namespace {

// All backend servers: counter (1 and 2), validator (4), transaction manager (8).
constexpr uint8_t kAllServers = 1 | 2 | 4 | 8;

}  // namespace

void TdmSorv07::InitBatch() {
  TdmBatch::InitBatch();
  BatchID = "Sorv07";
  ServerSet = kAllServers;
  ProgramCode = std::string(kProgram);
  // Until PrepareBatch has set the statements there is nothing to loop over: a failed check
  // leaves the version probe in qryMain, whose row must not be taken for a candidate.
  prepared_ = false;
  LoopMode = false;
}

// The per-run fields are reset whether or not the checks passed, so nothing of an earlier run on
// this object is left. Only the reading of the options depends on the database check.
bool TdmSorv07::CheckBatch() {
  bool ok = TdmBatch::CheckBatch();
  if (ok && DBKind != 0) {
    // DBKind 1 is named Oracle in the message, and any other nonzero kind DB2.
    SetResult(std::string("Sorv07 cannot run on ") + (DBKind == 1 ? "Oracle" : "DB2") +
              " company databases (database type " + std::to_string(DBKind) +
              "): its statements are written for SQL Server; set MainDBType in [DBE Setting] "
              "of TessaryS.ini to MSSQL");
    ok = false;
  }
  if (ok) {
    try {
      options_ = ReadSorv07Options(JobOptions);
    } catch (const Exception& e) {
      SetResult(std::string("Sorv07: ") + e.what());
      ok = false;
    }
  }
  rounding_adjustment_ = RoundingAdjustmentOn();
  local_decimals_.clear();
  created_.clear();
  candidates_met_ = 0;
  entry_reported_ = true;
  preview_numbers_.clear();
  // The old RunOwner is destroyed before the new one is made, so Ended reports the earlier run as
  // ended, and this run gets a fresh number.
  owner_.reset();
  owner_.emplace();
  keep_pending_ = false;
  document_ = ReceivableDocument();
  serial_length_ = 0;
  auto_approve_.clear();
  local_currency_ = GetSysValue("SYS003");
  closing_date_ = GetSysValue("SYS013");
  date_kind_ = GetSys001();
  return ok;
}

// LoopMode is switched on first. When the category level cannot be read or checked, prepared_
// stays false, and BeforeBatch and BeforeOneBatch return at once.
void TdmSorv07::PrepareBatch() {
  TdmBatch::PrepareBatch();
  LoopMode = true;

  // Without the item-category level no detail statement can be built: no statement is set
  // and the run ends with the reason.
  std::string category_level;
  try {
    SelectAJSMA.Close();
    SelectAJSMA.ClearSQL();
    SelectAJSMA.AddSQL(kSelectAJSMA);
    ResolvePrefix("SelectAJSMA");
    SelectAJSMA.Open();
    category_level =
        SelectAJSMA.Eof() ? std::string() : SelectAJSMA.FieldByName("MA005").AsString();
    SelectAJSMA.Close();
  } catch (const std::exception& e) {
    SetResult("Sorv07: cannot read the item-category level (AJSMA.MA005): " +
              std::string(e.what()));
    return;
  }
  if (!IsCategoryLevel(category_level)) {
    SetResult(
        "Sorv07: the item-category level AJSMA.MA005 is \"" + category_level +
        "\": set it to 1, 2, 3 or 4, the level whose category accounts the invoice lines take");
    return;
  }

  // The candidate statement takes the local currency; BeforeBatch reads that currency's decimals
  // from the first candidate row.
  SetSQL(qryMain, CandidateStatement(options_, local_currency_));
  SetSQL(qryTemp, DetailStatement(options_, category_level));
  SetSQL(qryInsert1, ReceivableHeader().Statement());
  // InsertHeader renumbers after its duplicate key: the insert must answer at once.
  qryInsert1.SetSendAhead(false);
  SetSQL(qryInsert2, ReceivableLine().Statement());
  SetSQL(qryTemp1, kSelectCOPMA);
  SetSQL(qryOther, kSelectCMSMQ);
  // AuditColumns is off only while these two statements are set; the statements set after them
  // keep the flag on.
  AuditColumns = false;
  SetSQL(UpdateACRTA, kUpdateACRTA);
  SetSQL(ClaimPending, kClaimPending);
  AuditColumns = true;
  SetSQL(SumACRTB, kSumACRTB);
  SetSQL(SelectCMSMF, kSelectCMSMF);
  SetSQL(qryMTPMB, kSelectMTPMB);
  SetSQL(SelectLiveLines, kSelectLiveLines);
  SetSQL(LockCOPTG, kLockCOPTG);
  SetSQL(LockCOPTI, kLockCOPTI);
  SetSQL(InsertPending, kInsertPending);
  SetSQL(DeletePending, kDeletePending);
  SetSQL(SelectPending, kSelectPending);
  SetSQL(SelectSubmitted, kSelectSubmitted);
  prepared_ = true;
}

void TdmSorv07::BeforeBatch() {
  TdmBatch::BeforeBatch();
  if (!prepared_) return;
  // The candidates join the CMSMF row of the local currency.
  if (!qryMain.Eof() && !qryMain.FieldByName("MF004").IsNull()) {
    local_decimals_ = qryMain.FieldByName("MF004").AsString();
  }
  auto_approve_ = ReadDocumentType(options_.document_type, serial_length_);
  Variant sign;
  GetDocTypeSign(kProgram, options_.document_type, sign);
  esign_default_ = sign[0].ToText();
  SubmitLeftovers();
}

// For example, MQ015 "YES" gives "Y" and an empty MQ015 gives "N". Without a row the result is "",
// and serial_length keeps what the caller passed.
std::string TdmSorv07::ReadDocumentType(const std::string& type, int& serial_length) {
  one_value_[0] = type;
  Exec(qryOther, one_value_);
  if (qryOther.Eof()) return "";
  serial_length = static_cast<int>(qryOther.FieldByName("MQ006").AsInteger());
  const std::string flag = qryOther.FieldByName("MQ015").AsString();
  return flag.empty() ? "N" : flag.substr(0, 1);
}

namespace {

Exception TooFewValues(const db::TVlADOQuery& query) {
  return Exception("statement " + query.Name() + " needs more values than Sorv07 gives it");
}

}  // namespace

// A false return from ExecSQLParams becomes an exception, so callers need no check of their own;
// SetValues does the same.
void TdmSorv07::Exec(db::TVlADOQuery& query, const Variant& values) {
  if (!ExecSQLParams(query, values)) throw TooFewValues(query);
}

void TdmSorv07::SetValues(db::TVlADOQuery& query, const Variant& values) {
  if (!SetSQLParams(query, values)) throw TooFewValues(query);
}

void TdmSorv07::ExecReads(db::TVlADOQuery& first, const Variant& first_values,
                          db::TVlADOQuery& second, const Variant& second_values) {
  // Both statements get their values before either opens, which lets OpenTogether send them in one
  // round trip.
  SetValues(first, first_values);
  SetValues(second, second_values);
  db::TVlADOQuery* const reads[] = {&first, &second};
  db::TVlADOQuery::OpenTogether(reads);
}

// The candidate's report entry is set up first, so every skip path and every exception reports it
// through ReportSkipped; an accepted candidate is reported later by OneBatch. CountCommits is
// false on each skip path and ends up equal to the answer.
bool TdmSorv07::BeforeOneBatch() {
  TdmBatch::BeforeOneBatch();
  if (!prepared_) return false;
  const std::string type = qryMain.FieldByName("TG001").AsString();
  const std::string number = qryMain.FieldByName("TG002").AsString();
  entry_ = DocumentReport();
  entry_.sequence = ++candidates_met_;
  entry_.source_type = type;
  entry_.source_number = number;
  entry_.type = options_.document_type;
  entry_reported_ = false;
  try {
    // Slots 0 to 3 get type, number, type, number, the order that ReadNextDetailAfterCommit also
    // binds.
    for (int i : {0, 2}) {
      detail_values_[i] = type;
      detail_values_[i + 1] = number;
    }
    Exec(qryTemp, detail_values_);
    // Lines invoiced since the candidates were read leave nothing to do.
    if (qryTemp.Eof()) {
      ReportDropped(type + "-" + number,
                    "its lines are no longer open (another run invoiced them, or they were "
                    "closed, meanwhile)");
      CountCommits = false;
      ReportSkipped(SkipReason::kLinesNoLongerOpen, "");
      return false;
    }
    entry_.source_kind = qryTemp.FieldByName("MQ003").AsString();
    entry_.customer = qryTemp.FieldByName("TG004").AsString();
    entry_.currency = qryTemp.FieldByName("TG011").AsString();
    ReadRouteAndCustomer();
    if (!RouteBelongsToCompany()) {
      CountCommits = false;
      const std::string route = qryTemp.FieldByName("TG060").AsString();
      ReportSkipped(SkipReason::kOtherCompanyRoute,
                    qryMTPMB.Eof() ? "route \"" + route + "\" has no row in MTPMB"
                                   : "route \"" + route + "\" is invoiced by company database " +
                                         Trim(qryMTPMB.FieldByName("MB011").AsString()));
      return false;
    }

    source_currency_ = entry_.currency;
    source_tax_kind_ = qryTemp.FieldByName("TG017").AsString();
    source_exchange_rate_ = qryTemp.FieldByName("TG012").AsFloat();
    // In date mode 2 the window comes from the customer's closing day (MA043 of the row
    // ReadRouteAndCustomer read); a customer without a row gives day 0.
    if (options_.date_mode == '2') {
      const int closing_day =
          qryTemp1.Eof() ? 0 : ClosingDay(qryTemp1.FieldByName("MA043").AsString());
      window_ = MakeClosingWindow(options_.period, closing_day);
    }
    // The cursor stays on the row found; its values go into the header.
    const bool accept = FindIncludedRow();

    // The number is asked for also when the window rejects the document.
    invoice_date_ =
        CorrectMonthEnd(options_.date_mode == '1' ? options_.invoice_date : window_.end);
    if (!RequestNumber()) {
      ReportSkipped(SkipReason::kNoNumber, ResultText);
      return false;
    }
    entry_.number = document_.Number();

    if (accept) {
      FillHeaderValues();
    } else {
      ReportSkipped(SkipReason::kOutsideClosingWindow,
                    "window " + window_.start + ".." + window_.end + ", closing date " +
                        closing_date_ + ", source date " + qryTemp.FieldByName("TG003").AsString());
    }
    CountCommits = accept;
    return accept;
  } catch (const std::exception& e) {
    WriteAlertLog(AlertPrefix() + "source document " + type + "-" + number +
                  " skipped: " + e.what());
    ReportSkipped(SkipReason::kError, e.what());
    // The candidate is reported before the rethrow, and entry_reported_ keeps any later
    // ReportCandidate from writing it twice.
    throw;
  }
}

void TdmSorv07::ReadRouteAndCustomer() {
  // Separate value arrays are used because both reads are bound before OpenTogether opens either.
  route_value_[0] = qryTemp.FieldByName("TG060").AsString();
  one_value_[0] = qryTemp.FieldByName("CORP").AsString();
  ExecReads(qryMTPMB, route_value_, qryTemp1, one_value_);
}

bool TdmSorv07::RouteBelongsToCompany() const {
  // Both sides are trimmed; a route without an MTPMB row belongs to no company.
  return !qryMTPMB.Eof() && Trim(qryMTPMB.FieldByName("MB011").AsString()) == Trim(CompanyDB);
}

bool TdmSorv07::RowIncluded() const {
  return !qryTemp.Eof() &&
         (options_.date_mode == '1' ||
          InClosingWindow(qryTemp.FieldByName("TG003").AsString(), window_, closing_date_));
}

// Searches from the current row, not the first; on false the cursor is left at the end.
bool TdmSorv07::FindIncludedRow() {
  for (; !qryTemp.Eof(); qryTemp.Next()) {
    if (RowIncluded()) return true;
  }
  return false;
}

// Counts are taken before the framework's transaction so that its outcome can be told afterwards.
// A changed RollbackCount cuts created_ back to the size taken here. A changed CommitCount marks
// the document committed. When neither changed, the outcome set earlier stands.
void TdmSorv07::OneBatch() {
  const size_t created = created_.size();
  const int32_t rollbacks = RollbackCount;
  const int32_t commits = CommitCount;
  try {
    TdmBatch::OneBatch();
  } catch (const std::exception& e) {
    // The transaction could not be started: nothing of the document was done.
    ReportSkipped(SkipReason::kError, e.what());
    throw;
  }
  if (RollbackCount != rollbacks) {
    // Only committed documents may go on to approval or signing.
    created_.resize(created);
    entry_.outcome = DocumentReport::Outcome::kRolledBack;
    entry_.detail = UnitError;
  } else if (CommitCount != commits) {
    entry_.outcome = DocumentReport::Outcome::kCommitted;
    // In a preview each committed number is kept under its key, so the next document with the same
    // key can be numbered past it.
    if (Preview) preview_numbers_[PreviewNumberKey(document_.Number())] = document_.Number();
  }
  ReportCandidate();
}

// The order of the steps matters. The taken-lines check comes before InsertHeader, so the failure
// of a first insert is raised only for a document that goes on. KeepPending runs once the number
// is final, inside the same transaction. AdjustRounding needs the written lines and runs before
// WriteTotals.
void TdmSorv07::DoOneBatch() {
  TdmBatch::DoOneBatch();
  try {
    const HeaderAttempt first = LockSourceAndInsertHeader();
    if (SourceLinesTaken()) {
      ReportDropped(
          qryMain.FieldByName("TG001").AsString() + "-" + qryMain.FieldByName("TG002").AsString(),
          "another run invoiced some of its lines meanwhile");
      entry_.reason = SkipReason::kLinesInvoicedMeanwhile;
      // Only a rollback is asked for here; OneBatch sets the outcome, and the reason set here
      // travels in the entry.
      RollbackRequested = true;
      return;
    }
    InsertHeader(first);
    entry_.number = document_.Number();
    created_.push_back({document_.Number(), invoice_date_});
    KeepPending();
    WriteLines();
    entry_.lines = document_.LineCount();
    if (rounding_adjustment_) AdjustRounding();
    WriteTotals();
    entry_.written = true;
    ReadNextDetailAfterCommit();
  } catch (const std::exception& e) {
    WriteAlertLog(AlertPrefix() + "receivable document " + options_.document_type + "-" +
                  document_.Number() + " rolled back: " + e.what());
    throw;
  }
}

void TdmSorv07::ReportDropped(const std::string& source, std::string_view why) {
  const std::string text = "source document " + source + " was not invoiced: " + std::string(why);
  WriteLog(text);
  WriteAlertLog(AlertPrefix() + text);
}

std::string TdmSorv07::AlertPrefix() const { return Preview ? "Sorv07 (preview): " : "Sorv07: "; }

void TdmSorv07::ReportSkipped(SkipReason reason, std::string detail) {
  entry_.outcome = DocumentReport::Outcome::kSkipped;
  entry_.reason = reason;
  entry_.detail = std::move(detail);
  ReportCandidate();
}

void TdmSorv07::ReportCandidate() {
  // The flag is set before the write, so a candidate is handed on at most once; without a
  // ReportWriter the entry still counts as reported.
  if (entry_reported_) return;
  entry_reported_ = true;
  if (ReportWriter != nullptr) WriteDocumentRecord(entry_, *ReportWriter);
}

TdmSorv07::HeaderAttempt TdmSorv07::LockSourceAndInsertHeader() {
  key_values_[0] = qryMain.FieldByName("TG001").AsString();
  key_values_[1] = qryMain.FieldByName("TG002").AsString();
  // Source kind "29" locks through LockCOPTI, and any other kind through LockCOPTG.
  db::TVlADOQuery& lock = qryTemp.FieldByName("MQ003").AsString() == "29" ? LockCOPTI : LockCOPTG;
  // The lock's row is not read: the lines read after it are what counts.
  SetValues(lock, key_values_);
  SetValues(SelectLiveLines, key_values_);
  SetValues(qryInsert1, document_.HeaderValues());
  db::TVlADOQuery* const reads[] = {&lock, &SelectLiveLines};
  try {
    // inserted is false when OpenTogetherThenExecute gives no value, which HeaderAttempt treats as
    // a taken number.
    return {db::TVlADOQuery::OpenTogetherThenExecute(reads, qryInsert1).has_value(), nullptr};
  } catch (...) {
    // Only the insert failed when the lines were read: whether they were taken comes first.
    if (!SelectLiveLines.Active()) throw;
    return {false, std::current_exception()};
  }
}

// When qryMain gives no next type or number, nothing is read ahead.
void TdmSorv07::ReadNextDetailAfterCommit() {
  if (Preview) return;  // a preview rolls its documents back
  const std::optional<std::string> type = qryMain.NextRowText("TG001");
  const std::optional<std::string> number = qryMain.NextRowText("TG002");
  if (!type || !number) return;
  // As BeforeOneBatch binds them (detail_values_).
  qryTemp.OpenAfterCommit({Variant(*type), Variant(*number), Variant(*type), Variant(*number)});
}

// qryTemp is rewound with First and read to its end, so its cursor is at the end afterwards. Any
// live line whose TB007 matches an included row's TH003 counts as taken, for example "a1" against
// "A1".
bool TdmSorv07::SourceLinesTaken() {
  std::vector<std::string> open_lines;
  for (qryTemp.First(); !qryTemp.Eof(); qryTemp.Next()) {
    if (RowIncluded()) open_lines.push_back(qryTemp.FieldByName("TH003").AsString());
  }
  for (; !SelectLiveLines.Eof(); SelectLiveLines.Next()) {
    const std::string line = SelectLiveLines.FieldByName("TB007").AsString();
    // As the database compares them: the letters without case.
    for (const std::string& open : open_lines) {
      if (SameAscii(open, line)) return true;
    }
  }
  return false;
}

}  // namespace tessary
