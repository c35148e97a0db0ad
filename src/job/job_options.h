#pragma once

// The options of one run of the invoice job: elements 1 to 15 of the job-option array that the
// application server passes as run parameter 3.

#include <string>

#include "platform/variant.h"

namespace tessary {

struct Sorv07Options {
  char date_mode = '1';       // 1: option dates (2 and 13); 2: closing-day window (option 3)
  Variant source_date;        // 2: range on the source document date (date mode 1 only)
  std::string period;         // 3: "YYYYMM" of the closing-day window (date mode 2)
  std::string closing_day;    // 4: when set, the customer's closing day (COPMA.MA043) must equal it
  int source_kind = 3;        // 5: 1 deliveries, 2 returns, 3 both
  Variant source_type;        // 6: range on the source document type
  Variant customer;           // 7: range on the customer
  std::string currency;       // 9: when set, the source currency must equal it
  char invoice_kind = 0;      // 10: 'A' to 'D', or 0 for any
  int tax_kind = 0;           // 11: 1 to 4 require tax kind "1" to "4", 5 requires "9"; else any
  std::string document_type;  // 12: receivable document type of every document created
  std::string invoice_date;   // 13: "YYYYMMDD" invoice date in date mode 1
  Variant salesperson;        // 14: range on the salesperson
  Variant source_number;      // 15: range on the source document number
};

// Reads options 1 to 15 of job_options (option 8 is not used). Options 1, 5 and 11 take the
// first element of an array or a single value; ranges are any value AddCondition takes.
// Raises Exception with a message naming the option and what to write instead when an
// option is missing or unreadable, when date mode or source kind is not one of its values,
// when the receivable document type is empty, or when the period (date mode 2) or the invoice
// date (date mode 1) is not a date.
Sorv07Options ReadSorv07Options(const Variant& job_options);

}  // namespace tessary
