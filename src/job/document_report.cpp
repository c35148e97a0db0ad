/*
 * Turns a DocumentReport, a leftover or a failed submission into one line of JSON and hands it,
 * with a ReportTally, to a RunReportWriter. JsonObject builds the text by appending: each key
 * writes a comma unless it is the first of its object, and Open and Close nest objects. Texts from
 * the system code page go through ToUtf8 before they are quoted; plain printable ASCII is copied
 * straight, and anything else is escaped by nlohmann::json. Only committed, written documents put
 * amounts in their tallies, so other outcomes add nothing to the report's sums.
 */
#include "job/document_report.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/codepage.h"

namespace tessary {
namespace {

struct Reason {
  const char* key;
  const char* text;
};

// kError, and any value outside the listed cases, falls through to the line after the switch, so
// every reason gets a key and a text.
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

// Works the same way: kSkipped and any unlisted value end as "skipped".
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

// A JSON object written field by field: a record is written for every document of a run, and a
// general JSON library would take a good part of what writing a document costs.
class JsonObject {
 public:
  // Reserving space up front keeps a typical record from reallocating while it grows.
  JsonObject() { out_.reserve(512); }

  // A text of the system code page.
  JsonObject& Text(std::string_view key, std::string_view ansi) { return Utf8(key, ToUtf8(ansi)); }
  JsonObject& Utf8(std::string_view key, std::string_view utf8) {
    Key(key);
    Quote(utf8);
    return *this;
  }
  // Non-finite values become null, since JSON has no form for them. Example: 0.1 + 0.2 is written
  // "0.30000000000000004" and 2.0 is written "2". The 32-byte buffer is longer than the shortest
  // form of any double.
  JsonObject& Number(std::string_view key, double value) {
    Key(key);
    if (!std::isfinite(value)) {
      out_ += "null";
      return *this;
    }
    char digits[32];
    // The shortest text that reads back as the same number.
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out_.append(digits, end);
    return *this;
  }
  JsonObject& Null(std::string_view key) {
    Key(key);
    out_ += "null";
    return *this;
  }
  // Open sets first_ so that the nested object's first key gets no comma. Close clears it, so the
  // outer object's next key gets one.
  JsonObject& Open(std::string_view key) {
    Key(key);
    out_ += '{';
    first_ = true;
    return *this;
  }
  JsonObject& Close() {
    out_ += '}';
    first_ = false;
    return *this;
  }
  // An array of texts of the system code page.
  template <size_t N>
  JsonObject& Texts(std::string_view key, const std::array<std::string, N>& values) {
    Key(key);
    out_ += '[';
    for (size_t i = 0; i < N; ++i) {
      if (i > 0) out_ += ',';
      Quote(ToUtf8(values[i]));
    }
    out_ += ']';
    return *this;
  }
  // out_ is moved from, so nothing may be written to the object after Done.
  std::string Done() { return std::move(out_) + '}'; }

 private:
  void Key(std::string_view key) {
    if (!first_) out_ += ',';
    first_ = false;
    Quote(key);
    out_ += ':';
  }
  // Bytes below 0x20, bytes from 0x80 up, quotes and backslashes all send the text to the slow
  // path, so even valid UTF-8 beyond ASCII goes through the library. Example: "NTD" is copied as
  // "\"NTD\"".
  void Quote(std::string_view text) {
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
      const auto u = static_cast<unsigned char>(c);
      return u >= 0x20 && u < 0x80 && c != '"' && c != '\\';
    });
    if (plain) {
      out_ += '"';
      out_ += text;
      out_ += '"';
      return;
    }
    // Escapes, and a replacement character for each byte that is not UTF-8, as the library
    // writes them: the rare text that needs them is worth its cost.
    out_ += nlohmann::json(std::string(text))
                .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }

  // out_ starts with the outer brace, so Done only adds the closing one.
  std::string out_ = "{";
  bool first_ = true;
};

}  // namespace

// Example: source_kind "28" gives kind "delivery", "29" gives "return", and "" gives null. The
// document object is written only when a number was given and the source was not skipped. Its
// customer, dates and sums are written only once it was written.
std::string DocumentRecord(const DocumentReport& e) {
  JsonObject j;
  j.Utf8("record", "document").Number("seq", e.sequence).Open("source");
  if (e.source_kind == "28" || e.source_kind == "29") {
    j.Utf8("kind", e.source_kind == "28" ? "delivery" : "return");
  } else {
    j.Null("kind");
  }
  j.Text("type", e.source_type)
      .Text("number", e.source_number)
      .Text("customer", e.customer)
      .Text("currency", e.currency)
      .Close()
      .Utf8("outcome", OutcomeKey(e.outcome));
  if (e.outcome == DocumentReport::Outcome::kSkipped) {
    const Reason r = Describe(e.reason);
    j.Utf8("reason", r.key).Utf8("reasonText", r.text);
  }
  if (!e.detail.empty()) {
    // The same detail text is keyed "error" for a rolled-back document and "detail" for any other
    // outcome.
    j.Text(e.outcome == DocumentReport::Outcome::kRolledBack ? "error" : "detail", e.detail);
  }
  if (!e.number.empty() && e.outcome != DocumentReport::Outcome::kSkipped) {
    j.Open("document").Text("type", e.type).Text("number", e.number);
    if (e.written) {
      j.Text("customer", e.invoice_customer)
          .Text("invoiceDate", e.invoice_date)
          .Texts("dueDates", e.due_dates)
          .Number("lines", e.lines)
          .Number("amount", e.amount)
          .Number("tax", e.tax)
          .Number("localAmount", e.local_amount)
          .Number("localTax", e.local_tax);
    }
    j.Close();
  }
  return j.Done();
}

// reason is filled only for skipped documents. Currency and the four sums are filled only for
// committed documents, and the sums only once the document was written. currency is converted into
// a local that lives until WriteRecord returns.
void WriteDocumentRecord(const DocumentReport& e, RunReportWriter& writer) {
  const bool committed = e.outcome == DocumentReport::Outcome::kCommitted;
  const std::string currency = committed ? ToUtf8(e.currency) : std::string();
  ReportTally tally{.record = "document",
                    .outcome = OutcomeKey(e.outcome),
                    .reason = e.outcome == DocumentReport::Outcome::kSkipped
                                  ? Describe(e.reason).key
                                  : std::string_view(),
                    .currency = currency};
  if (committed && e.written) {
    tally.amount = e.amount;
    tally.tax = e.tax;
    tally.local_amount = e.local_amount;
    tally.local_tax = e.local_tax;
  }
  writer.WriteRecord(DocumentRecord(e), tally);
}

void WriteLeftoverRecord(std::string_view type, std::string_view number,
                         std::string_view invoice_date, std::string_view queue,
                         std::string_view state, RunReportWriter& writer) {
  JsonObject j;
  j.Utf8("record", "leftover")
      .Text("type", type)
      .Text("number", number)
      .Text("invoiceDate", invoice_date)
      .Text("queue", queue)
      .Utf8("state", state);
  // The leftover's state serves as its tally outcome as well.
  writer.WriteRecord(j.Done(), {.record = "leftover", .outcome = state});
}

void WriteFailedSubmissionRecord(std::string_view type, std::string_view number,
                                 std::string_view reason, RunReportWriter& writer) {
  // Converted once and used for both the record and the tally.
  const std::string reason_utf8 = ToUtf8(reason);
  JsonObject j;
  j.Utf8("record", "submission")
      .Utf8("outcome", "failed")
      .Text("type", type)
      .Text("number", number)
      .Utf8("reason", reason_utf8);
  writer.WriteRecord(j.Done(),
                     {.record = "submission", .outcome = "failed", .reason = reason_utf8});
}

}  // namespace tessary
