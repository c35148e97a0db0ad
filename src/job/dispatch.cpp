// After the last document: approval or electronic signing of the documents of the run.

#include "common/text.h"
#include "diagnostics/alert_log.h"
#include "job/sorv07.h"
#include "platform/ole_object.h"

namespace tessary {

void TdmSorv07::AfterBatch() {
  TdmBatch::AfterBatch();
  if (!prepared_) return;
  Variant mode_setting;
  GetDocTypeSetting(kProgram, options_.document_type, mode_setting, 3);
  const std::string mode = mode_setting[0].ToText();
  if (esign_default_ == "0" && (mode == "Y" || mode == "C")) {
    SubmitForSigning(mode_setting[1].ToText());
  } else if (auto_approve_ == "Y" && mode == "N") {
    SubmitForApproval();
  }
}

void TdmSorv07::SubmitForSigning(const std::string& second_value) {
  const std::string& type = options_.document_type;
  for (const CreatedDocument& doc : created_) {
    // A failed posting leaves the document unsigned; the next one follows.
    try {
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
      if (result.IsEmptyOrNull() || !result.Equals(Variant(int32_t{0}))) continue;
      qryOther.Close();
      qryOther.ClearSQL();
      qryOther.AddSQL(" UPDATE $$ACRTA SET TA048='S' WHERE TA001=" + QuotedStr(type) +
                      " AND TA002=" + QuotedStr(doc.number) + " ");
      ResolvePrefix("qryOther");
      qryOther.ExecSQL();
    } catch (const std::exception&) {
    }
  }
  created_.clear();
}

void TdmSorv07::SubmitForApproval() {
  const std::string& type = options_.document_type;
  size_t failed = 0;
  // The batch log names the document, the alert log why, the result how many.
  const auto fail = [&](const std::string& names, std::string_view why) {
    WriteLog(names + " TransManger Failure!!");
    WriteAlertLog("Sorv07: receivable document " + names +
                  " was not approved: " + std::string(why));
    ++failed;
  };
  for (const CreatedDocument& doc : created_) {
    const std::string names = type + "-" + doc.number;
    // Without a transaction manager (it failed to start) nothing can be approved.
    if (!TransManager.IsObject()) {
      fail(names, "no transaction manager is running");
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
    } catch (const std::exception& e) {
      fail(names, e.what());
    }
    Invoke(TransManager, "CloseCom");
  }
  if (failed > 0) {
    SetResult("Sorv07: " + std::to_string(failed) + " of " + std::to_string(created_.size()) +
              " documents were not approved (TransManger Failure!! in the batch log; the alert "
              "log says why)");
  }
  created_.clear();
}

}  // namespace tessary
