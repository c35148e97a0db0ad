// Reading and checking the job options.

#include "job/job_options.h"

#include <optional>
#include <string>

#include "common/date_format.h"
#include "common/sql_condition.h"
#include "common/text.h"
#include "common/values.h"
#include "job/invoice_dates.h"
#include "platform/exception.h"

namespace tessary {
namespace {

// Option number n of the array, with an error that names the option when it cannot be read.
Variant Option(const Variant& options, int n, int sub_index = -1) {
  try {
    return GetParamItem(options, n, sub_index);
  } catch (const std::exception& e) {
    throw Exception("job option " + std::to_string(n) + " cannot be read (" + e.what() +
                    "): the job options must be an array holding options 1 to 15, the log "
                    "switch and one last element");
  }
}

// The first element of an array option, or the value itself when it came as a single value.
Variant FirstElement(const Variant& value) {
  if (!value.IsArray()) return value;
  if (value.DimCount() != 1 || value.HighBound() < value.LowBound()) return Variant();
  return value[value.LowBound()];
}

std::string Text(const Variant& value, int n, std::string_view what) {
  if (auto text = value.TryToText()) return *text;
  throw Exception("job option " + std::to_string(n) + " (" + std::string(what) +
                  ") must be a single value, not a range or list");
}

// A range option as it goes into the statements; AddCondition is tried on it at once so that
// a value it cannot use is reported now, with the option's number.
Variant Range(const Variant& options, int n, std::string_view what) {
  Variant value = Option(options, n);
  try {
    std::string where, condition;
    AddCondition(where, "X", value, condition, kTextValues);
  } catch (const std::exception& e) {
    throw Exception("job option " + std::to_string(n) + " (" + std::string(what) +
                    ") is not a usable range: " + e.what());
  }
  return value;
}

}  // namespace

Sorv07Options ReadSorv07Options(const Variant& job_options) {
  Sorv07Options o;

  const std::string mode = Trim(Text(FirstElement(Option(job_options, 1)), 1, "date mode"));
  if (mode != "1" && mode != "2") {
    throw Exception("job option 1 (date mode) is \"" + mode +
                    "\": use 1 for the source date range and invoice date of options 2 and "
                    "13, or 2 for the closing-day window of the period in option 3");
  }
  o.date_mode = mode[0];
  o.source_date = Range(job_options, 2, "source date");
  o.period = Text(Option(job_options, 3), 3, "period");
  o.closing_day = Text(Option(job_options, 4), 4, "closing day");

  const Variant kind = FirstElement(Option(job_options, 5));
  const std::optional<int> source_kind = kind.TryToInt();
  if (!source_kind || *source_kind < 1 || *source_kind > 3) {
    throw Exception("job option 5 (source kind) is \"" + kind.TryToText().value_or("?") +
                    "\": use 1 for deliveries, 2 for returns or 3 for both");
  }
  o.source_kind = *source_kind;
  o.source_type = Range(job_options, 6, "source document type");
  o.customer = Range(job_options, 7, "customer");
  o.currency = Text(Option(job_options, 9), 9, "currency");

  const std::string letter = Text(Option(job_options, 10, 0), 10, "invoice kind");
  if (!letter.empty() && letter[0] >= 'A' && letter[0] <= 'D') o.invoice_kind = letter[0];

  // Any value other than 1 to 5 means "every tax kind".
  o.tax_kind = FirstElement(Option(job_options, 11)).TryToInt().value_or(0);
  o.document_type = Text(Option(job_options, 12), 12, "receivable document type");
  if (Trim(o.document_type).empty()) {
    throw Exception(
        "job option 12 (receivable document type) is empty: give the document "
        "type of the invoices to create");
  }
  o.invoice_date = Text(Option(job_options, 13), 13, "invoice date");
  o.salesperson = Range(job_options, 14, "salesperson");
  o.source_number = Range(job_options, 15, "source document number");

  if (o.date_mode == '2' && !IsValidPeriod(o.period)) {
    throw Exception("job option 3 (period) is \"" + o.period +
                    "\": date mode 2 needs the period of the closing-day window as YYYYMM");
  }
  if (o.date_mode == '1' && DateFromYMD(CorrectMonthEnd(o.invoice_date)).value == 0) {
    throw Exception("job option 13 (invoice date) is \"" + o.invoice_date +
                    "\": date mode 1 needs the invoice date as YYYYMMDD");
  }
  return o;
}

}  // namespace tessary
