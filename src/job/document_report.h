#pragma once

// The records the invoice job adds to a run report: one per candidate source document, in the
// order the run met them, one per document of an earlier run that waits for submission or was
// submitted first, and one per document whose submission failed. Each is one JSON object (UTF-8)
// on one line.

#include <array>
#include <string>
#include <string_view>

#include "batch/run_mode.h"

namespace tessary {

// Why a candidate created no document.
enum class SkipReason {
  kOtherCompanyRoute,       // its trade route is invoiced by another company database
  kOutsideClosingWindow,    // date mode 2: no line in the customer's closing-day window
  kLinesNoLongerOpen,       // its lines were invoiced or closed before its details were read
  kLinesInvoicedMeanwhile,  // another run invoiced lines of it while this run worked on it
  kNoNumber,                // the validator had no number; the run ends after it
  kError,                   // its details, customer or header values could not be read
};

// A candidate source document and what the run made of it. Texts are in the system code page.
struct DocumentReport {
  enum class Outcome { kCommitted, kRolledBack, kSkipped };

  int sequence = 0;         // 1 for the first candidate the run met
  std::string source_kind;  // "28" delivery, "29" return, "" when its details were not read
  std::string source_type, source_number, customer, currency;
  Outcome outcome = Outcome::kSkipped;
  SkipReason reason = SkipReason::kError;
  std::string detail;  // skipped: the particulars; rolled back: the error

  // The receivable document: its number once one was given, the rest once it was written.
  std::string type, number, invoice_customer, invoice_date;
  std::array<std::string, 4> due_dates;  // due, collection, discount, final date
  bool written = false;                  // header, lines and totals written
  int lines = 0;
  double amount = 0, tax = 0, local_amount = 0, local_tax = 0;  // sums of TB017..TB020
};

// The record of entry: {"record":"document","seq":..,"source":{..},"outcome":..,...}.
std::string DocumentRecord(const DocumentReport& entry);
// Hands the record of entry, with its tally, to writer.
void WriteDocumentRecord(const DocumentReport& entry, RunReportWriter& writer);

// Hands writer the record of a document of an earlier run that a preview found waiting
// (state "waiting") or that a run submitted before its own documents ("submitted").
void WriteLeftoverRecord(std::string_view type, std::string_view number,
                         std::string_view invoice_date, std::string_view queue,
                         std::string_view state, RunReportWriter& writer);

// Hands writer the record of a document whose approval or e-sign submission failed:
// {"record":"submission","outcome":"failed","type":..,"number":..,"reason":..}, counted under
// record "submission", outcome "failed" and the reason. Texts are in the system code page.
void WriteFailedSubmissionRecord(std::string_view type, std::string_view number,
                                 std::string_view reason, RunReportWriter& writer);

}  // namespace tessary
