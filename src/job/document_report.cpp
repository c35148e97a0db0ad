#include "job/document_report.h"

#include <nlohmann/json.hpp>

#include "platform/codepage.h"

namespace tessary {
namespace {

struct Reason {
  const char* key;
  const char* text;
};

Reason Describe(SkipReason reason) {
  switch (reason) {
    case SkipReason::kOtherCompanyRoute:
      return {"otherCompanyRoute", "its trade route is invoiced by another company"};
    case SkipReason::kOutsideClosingWindow:
      return {"outsideClosingWindow", "no line lies in the customer's closing-day window"};
    case SkipReason::kLinesNoLongerOpen:
      return {"linesNoLongerOpen", "its lines were no longer open when the run read them"};
    case SkipReason::kLinesInvoicedMeanwhile:
      return {"linesInvoicedMeanwhile", "another run invoiced some of its lines meanwhile"};
    case SkipReason::kNoNumber:
      return {"noNumber", "the validator gave no document number; the run ended"};
    case SkipReason::kError:
      break;
  }
  return {"error", "its details could not be read"};
}

const char* OutcomeKey(DocumentReport::Outcome outcome) {
  switch (outcome) {
    case DocumentReport::Outcome::kCommitted:
      return "committed";
    case DocumentReport::Outcome::kRolledBack:
      return "rolledBack";
    case DocumentReport::Outcome::kSkipped:
      break;
  }
  return "skipped";
}

}  // namespace

std::string DocumentRecord(const DocumentReport& e) {
  nlohmann::ordered_json source = {{"kind", e.source_kind == "28"   ? nlohmann::ordered_json("delivery")
                                    : e.source_kind == "29" ? nlohmann::ordered_json("return")
                                                            : nlohmann::ordered_json(nullptr)},
                           {"type", ToUtf8(e.source_type)},
                           {"number", ToUtf8(e.source_number)},
                           {"customer", ToUtf8(e.customer)},
                           {"currency", ToUtf8(e.currency)}};
  nlohmann::ordered_json j = {{"record", "document"},
                      {"seq", e.sequence},
                      {"source", std::move(source)},
                      {"outcome", OutcomeKey(e.outcome)}};
  if (e.outcome == DocumentReport::Outcome::kSkipped) {
    const Reason r = Describe(e.reason);
    j["reason"] = r.key;
    j["reasonText"] = r.text;
  }
  if (!e.detail.empty()) {
    j[e.outcome == DocumentReport::Outcome::kRolledBack ? "error" : "detail"] = ToUtf8(e.detail);
  }
  if (!e.number.empty() && e.outcome != DocumentReport::Outcome::kSkipped) {
    nlohmann::ordered_json doc = {{"type", ToUtf8(e.type)}, {"number", ToUtf8(e.number)}};
    if (e.written) {
      doc["customer"] = ToUtf8(e.invoice_customer);
      doc["invoiceDate"] = ToUtf8(e.invoice_date);
      nlohmann::ordered_json due = nlohmann::ordered_json::array();
      for (const std::string& d : e.due_dates) due.push_back(ToUtf8(d));
      doc["dueDates"] = std::move(due);
      doc["lines"] = e.lines;
      doc["amount"] = e.amount;
      doc["tax"] = e.tax;
      doc["localAmount"] = e.local_amount;
      doc["localTax"] = e.local_tax;
    }
    j["document"] = std::move(doc);
  }
  // A text the code page could not hold has become "?" already; nothing here can fail.
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string LeftoverRecord(std::string_view type, std::string_view number,
                           std::string_view invoice_date, std::string_view queue,
                           std::string_view state) {
  const nlohmann::ordered_json j = {{"record", "leftover"},     {"type", ToUtf8(type)},
                            {"number", ToUtf8(number)}, {"invoiceDate", ToUtf8(invoice_date)},
                            {"queue", ToUtf8(queue)},   {"state", state}};
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace tessary
