// After the last document: approval or electronic signing of the documents of the run, and
// before the first: of the documents earlier runs committed and did not submit.

#include <map>
#include <set>

#include "common/text.h"
#include "diagnostics/alert_log.h"
#include "job/sorv07.h"
#include "platform/ole_object.h"

namespace tessary {

// Runs the base class's end of batch first, and does nothing more unless the run was prepared. The
// path comes from the run's document type and the member settings. A preview only logs what would
// happen to the created_ documents, while a real run hands them to Submit. created_ is emptied on
// both paths, so a later call never counts or submits the same documents again.
void TdmSorv07::AfterBatch() {
  TdmBatch::AfterBatch();
  if (!prepared_) return;
  const std::string& type = options_.document_type;
  const Submission how = SubmissionFor(type, esign_default_, auto_approve_);
  // Example: 12 created documents on the sign path log "Preview: 12 receivable documents would be
  // posted for electronic signing", and nothing is written to the database.
  if (Preview) {
    const std::string count = std::to_string(created_.size()) + " receivable documents";
    switch (how.path) {
      case Submission::Path::kSign:
        WriteLog("Preview: " + count + " would be posted for electronic signing");
        break;
      case Submission::Path::kApprove:
        WriteLog("Preview: " + count + " would be submitted for approval");
        break;
      case Submission::Path::kNone:
        WriteLog("Preview: the settings of document type " + type + " submit none of " + count);
        break;
    }
  } else {
    Submit(type, how, created_);
  }
  created_.clear();
}

// Index 0 of the document type's setting is the mode, and index 1 is carried as second_value.
// Signing wins when esign_default is "0" and the mode is "Y" or "C". Approval needs auto_approve
// "Y" and mode "N". Anything else returns a value-initialised Submission. Example: esign_default
// "1", mode "Y" and auto_approve "Y" give neither, since approval asks for mode "N".
TdmSorv07::Submission TdmSorv07::SubmissionFor(const std::string& type,
                                               const std::string& esign_default,
                                               const std::string& auto_approve) {
  Variant mode_setting;
  GetDocTypeSetting(kProgram, type, mode_setting, 3);
  const std::string mode = mode_setting[0].ToText();
  if (esign_default == "0" && (mode == "Y" || mode == "C")) {
    return {Submission::Path::kSign, mode_setting[1].ToText()};
  }
  if (auto_approve == "Y" && mode == "N") return {Submission::Path::kApprove, ""};
  return {};
}

void TdmSorv07::Submit(const std::string& type, const Submission& how,
                       const CreatedDocuments& docs) {
  // Each list goes down exactly one path. The no-submission path forgets the whole list in one
  // transaction, while the sign and approve paths forget each document only after it succeeds.
  switch (how.path) {
    case Submission::Path::kSign:
      SubmitForSigning(type, how.second_value, docs);
      break;
    case Submission::Path::kApprove:
      SubmitForApproval(type, docs);
      break;
    case Submission::Path::kNone:
      // The settings submit nothing: nothing is left to do for these documents.
      ForgetPending(type, docs);
      break;
  }
}

// Each document is posted on its own. The SQL filter and the approval fields select its header,
// and a nested job array goes to the counter's INSERTQXJOB; a 0 answer then marks the header's
// TA048 as 'S'. An empty why after the try means the document counts as posted and its pending row
// is deleted. Otherwise the document is counted, alert-logged and, when a report is written,
// recorded as a failed submission.
void TdmSorv07::SubmitForSigning(const std::string& type, const std::string& second_value,
                                 const CreatedDocuments& docs) {
  size_t failed = 0;
  for (const CreatedDocument& doc : docs) {
    // A failed posting leaves the document unsigned; the next one follows. Its pending record
    // stays, so that the next run posts it again.
    std::string why;
    bool posted = false;
    try {
      // Example: type "6101" and number "20250131001" give the key "6101||20250131001". It is used
      // both inside detail and as the job's own key.
      const std::string key = type + "||" + doc.number;
      // The filter is SQL: quotes inside the key are doubled.
      const std::string filter =
          "ACRTA.TA001 =" + QuotedStr(type) + " and ACRTA.TA002 = " + QuotedStr(doc.number) + " ";
      std::string fields;
      GetApprovalFields(kProgram, "ACRTA", "ACRTB", type, filter, fields);
      const Variant detail =
          Variant::ArrayOf({Variant(UserID), Variant(CompanyID), Variant(kProgram), Variant(filter),
                            Variant(fields), Variant(second_value), Variant("0"), Variant("ACRR01"),
                            Variant("0"), Variant(key), Variant("TransManager.TxnManager"),
                            Variant(kProgram), Variant("0"), Variant(UserID), Variant("<New>")});
      const Variant job = Variant::ArrayOf(
          {Variant::ArrayOf({Variant(CompanyID), Variant(kProgram), Variant(key), Variant(UserID),
                             detail, Variant("N"), Variant(""), Variant::Null(), Variant::Null(),
                             Variant(""), Variant("936")})});
      const Variant result = CallCounter("INSERTQXJOB", job);
      // Only an answer equal to the 32-bit integer 0 counts as posted; an empty, null or any other
      // answer is a failure.
      if (!result.IsEmptyOrNull() && result.Equals(Variant(int32_t{0}))) {
        posted = true;
        // qryOther is closed and cleared before its text is replaced, so no statement left there
        // by an earlier step is run with this one.
        qryOther.Close();
        qryOther.ClearSQL();
        qryOther.AddSQL(" UPDATE $$ACRTA SET TA048='S' WHERE TA001=" + QuotedStr(type) +
                        " AND TA002=" + QuotedStr(doc.number) + " ");
        ResolvePrefix("qryOther");
        qryOther.ExecSQL();
      } else if (!Counter.IsObject()) {
        why = "no counter server is running";
      } else {
        // The answer is quoted when it converts to text; otherwise the reason only says that it
        // was not 0.
        const auto answer = result.TryToText();
        why = "the counter's INSERTQXJOB answered " +
              (result.IsEmptyOrNull() ? std::string("nothing")
               : answer               ? "\"" + *answer + "\""
                                      : std::string("a value that is not 0"));
      }
    } catch (const std::exception& e) {
      // posted is true only after INSERTQXJOB answered 0, so an exception here came from the TA048
      // update. why stays empty, and the document is treated as posted, with its pending row
      // deleted.
      if (posted) {
        // The job is queued: posting it again would queue it twice.
        WriteAlertLog(
            "Sorv07: receivable document " + type + "-" + doc.number +
            " was posted for electronic signing, but its TA048 could not be set to S: " + e.what());
      } else {
        why = e.what();
      }
    }
    if (why.empty()) {
      ForgetPending(type, doc.number);
      continue;
    }
    ++failed;
    WriteAlertLog("Sorv07: receivable document " + type + "-" + doc.number +
                  " was not posted for electronic signing: " + why);
    if (ReportWriter != nullptr) {
      WriteFailedSubmissionRecord(type, doc.number, why, *ReportWriter);
    }
  }
  // Example: 2 failures out of 5 documents set the result "Sorv07: 2 of 5 documents were not
  // posted ...". SubmittedAgain's text follows, and it depends on whether VLTPD exists.
  if (failed > 0) {
    SetResult("Sorv07: " + std::to_string(failed) + " of " + std::to_string(docs.size()) +
              " documents were not posted for electronic signing (the alert log says why); " +
              SubmittedAgain());
  }
}

// Each document is approved through the transaction manager's DoIt, with a request naming the
// type, number and invoice date. Success logs "Success" and deletes the pending row; any exception
// goes to fail. CloseCom is invoked after every attempt that reached DoIt, whether DoIt threw or
// not, and it sits outside the try.
void TdmSorv07::SubmitForApproval(const std::string& type, const CreatedDocuments& docs) {
  size_t failed = 0;
  // The batch log names the document, the alert log why, the result how many, and the pending
  // record stays for the next run.
  const auto fail = [&](const CreatedDocument& doc, const std::string& names,
                        const std::string& why) {
    WriteLog(names + " TransManger Failure!!");
    WriteAlertLog("Sorv07: receivable document " + names + " was not approved: " + why);
    if (ReportWriter != nullptr) WriteFailedSubmissionRecord(type, doc.number, why, *ReportWriter);
    ++failed;
  };
  for (const CreatedDocument& doc : docs) {
    const std::string names = type + "-" + doc.number;
    // Without a transaction manager (it failed to start) nothing can be approved.
    if (!TransManager.IsObject()) {
      fail(doc, names, "no transaction manager is running");
      continue;
    }
    Variant request[] = {
        Variant::ArrayOf({Variant("TXN" + ProgramCode), Variant(CompanyID), Variant("S"),
                          Variant(UserID), Variant(""),
                          Variant::ArrayOf({Variant(""), Variant("N"), Variant("DO"), Variant(type),
                                            Variant(doc.number), Variant(int32_t{1}),
                                            Variant(doc.invoice_date), Variant("")})})};
    try {
      Invoke(TransManager, "DoIt", request);
      WriteLog(names + " TransManger Success!!");
      ForgetPending(type, doc.number);
    } catch (const std::exception& e) {
      fail(doc, names, e.what());
    }
    Invoke(TransManager, "CloseCom");
  }
  // Example: 1 failure out of 3 gives "Sorv07: 1 of 3 documents were not approved ...", followed
  // by SubmittedAgain's text.
  if (failed > 0) {
    SetResult("Sorv07: " + std::to_string(failed) + " of " + std::to_string(docs.size()) +
              " documents were not approved (TransManger Failure!! in the batch log; the alert "
              "log says why); " +
              SubmittedAgain());
  }
}

// keep_pending_ is decided by TakeOverLeftovers. It is false when table VLTPD could not be read,
// and then failed documents have no row to wait in.
std::string TdmSorv07::SubmittedAgain() const {
  return keep_pending_ ? "they stay in table VLTPD and the next run submits them again"
                       : "the company database has no table VLTPD to keep them for the next run";
}

// Writes one pending row for the current document, but only while keep_pending_ holds. The values
// go in the order batch, type, number, invoice date, owner, queue, the same items
// TakeOverLeftovers reads back from PD001 to PD006. pending_values_ is reused across documents,
// and every slot is overwritten on each call.
void TdmSorv07::KeepPending() {
  if (!keep_pending_) return;
  Variant& v = pending_values_;
  v[0] = BatchID;
  v[1] = options_.document_type;
  v[2] = document_.Number();
  v[3] = invoice_date_;
  v[4] = owner_->Text();
  v[5] = QueueID;
  Exec(InsertPending, v);
}

// Does nothing without the table or for an empty list. A failing delete or commit rolls back every
// delete of the list, not just the one that failed. An exception from Rollback itself is
// swallowed, so the alert is still written.
void TdmSorv07::ForgetPending(const std::string& type, const CreatedDocuments& docs) {
  if (!keep_pending_ || docs.empty()) return;
  // In one transaction: a commit for each would cost about as much as writing the documents.
  dbBatch.StartTransaction();
  try {
    for (const CreatedDocument& doc : docs) {
      Exec(DeletePending, Variant::ArrayOf({Variant(BatchID), Variant(type), Variant(doc.number)}));
    }
    dbBatch.Commit();
  } catch (const std::exception& e) {
    try {
      dbBatch.Rollback();
    } catch (const std::exception&) {
    }
    WriteAlertLog("Sorv07: " + std::to_string(docs.size()) + " receivable documents of type " +
                  type + " stay in table VLTPD, so a later run takes them up again: " + e.what());
  }
}

// Runs without a transaction, so a failure leaves only this document's row. The failure is logged
// rather than thrown, so the caller's loop goes on to the next document.
void TdmSorv07::ForgetPending(const std::string& type, const std::string& number) {
  if (!keep_pending_) return;
  try {
    Exec(DeletePending, Variant::ArrayOf({Variant(BatchID), Variant(type), Variant(number)}));
  } catch (const std::exception& e) {
    WriteAlertLog(
        "Sorv07: receivable document " + type + "-" + number +
        " was submitted but stays in table VLTPD, so a later run submits it again: " + e.what());
  }
}

// Reads the batch's pending rows. A DatabaseError there switches keep_pending_ off for the rest of
// the run and returns nothing; other exceptions propagate. Rows whose holder's run has not ended
// are left alone. Every other row goes through a claim update with the old holder as OLD, and it
// is added only when exactly one row changed. The result groups documents by type, with the types
// in sorted order.
std::map<std::string, std::vector<TdmSorv07::Leftover>> TdmSorv07::TakeOverLeftovers() {
  std::map<std::string, std::vector<Leftover>> taken;
  one_value_[0] = BatchID;
  try {
    Exec(SelectPending, one_value_);
  } catch (const db::DatabaseError& e) {
    keep_pending_ = false;
    const std::string text =
        "Sorv07: the company database " + CompanyDB +
        " has no table VLTPD for the documents committed and not yet submitted (" + e.what() +
        "): a run that ends before its submission leaves its documents unsubmitted; create the "
        "table as schema/company.sql does";
    WriteLog(text);
    WriteAlertLog(text);
    return taken;
  }
  keep_pending_ = true;
  for (; !SelectPending.Eof(); SelectPending.Next()) {
    const std::string holder = SelectPending.FieldByName("PD005").AsString();
    if (!RunOwner::Ended(holder)) continue;
    const std::string type = SelectPending.FieldByName("PD002").AsString();
    const std::string number = SelectPending.FieldByName("PD003").AsString();
    if (Preview) {
      // A preview only tells what waits; the next run takes it over.
      taken[type].push_back({{number, SelectPending.FieldByName("PD004").AsString()},
                             SelectPending.FieldByName("PD006").AsString()});
      continue;
    }
    // Another run may take the document first: then no row changes.
    ClaimPending.ParamByName("NEW").SetAsString(owner_->Text());
    ClaimPending.ParamByName("PD001").SetAsString(BatchID);
    ClaimPending.ParamByName("PD002").SetAsString(type);
    ClaimPending.ParamByName("PD003").SetAsString(number);
    ClaimPending.ParamByName("OLD").SetAsString(holder);
    if (ClaimPending.ExecSQL() != 1) continue;
    taken[type].push_back({{number, SelectPending.FieldByName("PD004").AsString()},
                           SelectPending.FieldByName("PD006").AsString()});
  }
  SelectPending.Close();
  return taken;
}

// Takes over the leftovers of ended runs. A preview reports them as waiting and stops there.
// Otherwise it plans every type, drops leftovers that are gone or already done, reports the rest
// and submits them type by type. Any exception ends the whole pass with the result set. Rows that
// were not yet forgotten stay claimed by this run.
void TdmSorv07::SubmitLeftovers() {
  const std::map<std::string, std::vector<Leftover>> taken = TakeOverLeftovers();
  if (taken.empty()) return;
  if (Preview) {
    ReportLeftovers(taken, "waiting", "Preview: ", " wait; the next run submits them first");
    return;
  }

  // The framework's setting look-ups and the e-sign update take qryTemp and qryOther, which
  // hold the statements the documents of this run still need: they get them back afterwards.
  struct Keep {
    // Keep copies each query's SQL text at construction; text is declared after query so that its
    // initialiser can read it. When Keep goes out of scope, whether on the early return, the
    // normal end or after the catch, it closes the query, puts the text back and prepares it
    // again. keep_type is destroyed first, so qryOther is restored before qryTemp.
    db::TVlADOQuery& query;
    const std::string text = query.SQLText();
    ~Keep() {
      query.Close();
      query.SetSQLText(text);
      query.Prepare();
    }
  } keep_detail{qryTemp}, keep_type{qryOther};
  try {
    // The settings of every type first: qryOther, which reads them, becomes the e-sign update.
    std::map<std::string, Submission> plans;
    for (const auto& [type, leftovers] : taken) {
      if (type == options_.document_type) {
        plans[type] = SubmissionFor(type, esign_default_, auto_approve_);
        continue;
      }
      int serial_length = 0;
      // For other types, the auto-approve flag comes from ReadDocumentType and the e-sign default
      // from index 0 of GetDocTypeSign's value. The members belong only to the run's own type.
      const std::string auto_approve = ReadDocumentType(type, serial_length);
      Variant sign;
      GetDocTypeSign(kProgram, type, sign);
      plans[type] = SubmissionFor(type, sign[0].ToText(), auto_approve);
    }
    // A document that is gone, or was submitted before its run ended, is not submitted again.
    std::map<std::string, std::vector<Leftover>> open;
    for (const auto& [type, leftovers] : taken) {
      const Submission& how = plans[type];
      for (const Leftover& left : leftovers) {
        Exec(SelectSubmitted, Variant::ArrayOf({Variant(type), Variant(left.doc.number)}));
        const auto state = [&](std::string_view column) {
          return SelectSubmitted.FieldByName(column).AsString();
        };
        // Which column counts as done depends on the path: TA025 "Y" for approval, TA048 "S" for
        // signing. On the no-submission path only a missing header drops the leftover, and Submit
        // then forgets the rest.
        if (SelectSubmitted.Eof() ||
            (how.path == Submission::Path::kApprove && state("TA025") == "Y") ||
            (how.path == Submission::Path::kSign && state("TA048") == "S")) {
          ForgetPending(type, left.doc.number);
          continue;
        }
        open[type].push_back(left);
      }
    }
    // Returning here still runs both Keep destructors.
    if (open.empty()) return;
    ReportLeftovers(open, "submitted", "Submitted first: ", "");
    for (const auto& [type, leftovers] : open) {
      CreatedDocuments docs;
      for (const Leftover& left : leftovers) docs.push_back(left.doc);
      Submit(type, plans[type], docs);
    }
  } catch (const std::exception& e) {
    // What is left stays held by this run and is taken over again after it.
    const std::string failure =
        "Sorv07: the documents of an earlier run could not all be submitted: " +
        std::string(e.what());
    WriteLog(failure);
    WriteAlertLog(failure);
    SetResult(failure);
  }
}

void TdmSorv07::ReportLeftovers(const std::map<std::string, std::vector<Leftover>>& leftovers,
                                std::string_view state, std::string_view before,
                                std::string_view after) {
  // Counts every leftover across all types. Their queues go into a std::set, so the list is sorted
  // and has no repeats. Example: queues "Q2", "Q1" and "Q2" over three documents, with before
  // "Preview: ", give "Preview: 3 receivable documents that an earlier run (queue Q1,Q2) committed
  // and did not submit", followed by after.
  size_t count = 0;
  std::set<std::string> queues;
  for (const auto& [type, list] : leftovers) {
    for (const Leftover& left : list) {
      ++count;
      queues.insert(left.queue);
      if (ReportWriter != nullptr) {
        WriteLeftoverRecord(type, left.doc.number, left.doc.invoice_date, left.queue, state,
                            *ReportWriter);
      }
    }
  }
  std::string queue_list;
  for (const std::string& queue : queues) queue_list += (queue_list.empty() ? "" : ",") + queue;
  const std::string text = std::string(before) + std::to_string(count) +
                           " receivable documents that an earlier run (queue " + queue_list +
                           ") committed and did not submit" + std::string(after);
  WriteLog(text);
  SetResult(text);
}

}  // namespace tessary
