// The rounding adjustment of a receivable document.

#include "job/rounding.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "common/amounts.h"
#include "common/text.h"
#include "config/tessary_ini.h"
#include "job/sorv07.h"
#include "job/statements.h"
#include "platform/ini_file.h"

namespace tessary {

// Reads the file anew on each call, so a run sees the switch as the file stands when CheckBatch
// asks. Only the trimmed value "1" turns it on, so " 1 " counts too. An empty configuration file
// name turns it off without reading anything.
bool RoundingAdjustmentOn() {
  try {
    const TTessaryIniS ini;
    if (ini.IniFileName.empty()) return false;
    return Trim(IniFile::Read(ini.IniFileName).ReadString("Sorv07", "RoundingAdjustment", "")) ==
           "1";
  } catch (const std::exception&) {
    // The run reads the same configuration to connect and reports what is wrong with it.
    return false;
  }
}

// Rounds to ten decimals by printing and parsing back. For example, 104.76 - 105.0 prints as
// -0.2400000000 and parses to -0.24. A value such as -1e-12 prints as -0.0000000000, which parses
// to a negative zero that the return turns into plain 0.
double CleanDifference(double difference) {
  char text[64];
  std::snprintf(text, sizeof text, "%.10f", difference);
  const double clean = std::strtod(text, nullptr);
  return clean == 0 ? 0 : clean;
}

MovedDifference MoveDifference(double line, double difference) {
  if (difference >= line || std::fabs(line) >= std::fabs(difference) || line == 0) {
    return {line + difference, 0};
  }
  return {0, CleanDifference(line + difference)};
}

// Each of the four columns takes its difference between the wanted amount and the line sum read
// before any push. The document amount goes first, then the local amount, the document tax and the
// local tax.
void TdmSorv07::AdjustRounding() {
  const auto [s17, s18, s19, s20] = ReadLineSums();

  one_value_[0] = source_currency_;
  Exec(SelectCMSMF, one_value_);
  // Decimals of the document currency; a currency without a CMSMF row counts as 0 decimals.
  const int32_t document_decimals =
      SelectCMSMF.Eof() ? 0 : static_cast<int32_t>(SelectCMSMF.FieldByName("MF004").AsInteger());

  Variant inputs = Variant::CreateArray(0, kAmountInputs - 1);
  // With tax kind "1" the base handed on is the amount sum plus the tax sum; any other kind hands
  // on the amount sum alone.
  inputs[kTaxableBase] = source_tax_kind_ == "1" ? s17 + s18 : s17;
  inputs[kTaxRate] = document_.Header("TA040").ToDouble();
  inputs[kExchangeRate] = source_exchange_rate_;
  inputs[kDocumentDecimals] = document_decimals;
  inputs[kLocalDecimals] = local_decimals_;
  inputs[kTaxKind] = source_tax_kind_;
  inputs[kDocumentCurrency] = source_currency_;
  inputs[kLocalCurrency] = local_currency_;
  const std::array<double, 4> want = CalculateAmounts(inputs);

  // In the local currency a line's local amount and tax are its amount and tax: they move
  // together, and the local column's own step is left out when the pair moved.
  const bool same = source_currency_ == local_currency_;
  // When TB017 had no difference, moved17 is false, and TB019 still gets a push of its own even in
  // the local currency.
  const bool moved17 =
      PushDifferenceIntoLines("TB017", same ? "TB019" : "", want[kDocumentAmount] - s17);
  if (!(same && moved17)) PushDifferenceIntoLines("TB019", "", want[kLocalAmount] - s19);
  const bool moved18 =
      PushDifferenceIntoLines("TB018", same ? "TB020" : "", want[kDocumentTax] - s18);
  if (!(same && moved18)) PushDifferenceIntoLines("TB020", "", want[kLocalTax] - s20);
}

bool TdmSorv07::PushDifferenceIntoLines(std::string_view column, std::string_view paired_column,
                                        double difference) {
  // Cleaning first keeps noise below 1e-10 from starting the loop. The false result also tells
  // AdjustRounding that the paired column was not written.
  difference = CleanDifference(difference);
  if (difference == 0) return false;
  // The statements are set on each call because the column differs. UpdateACRTB is set with
  // AuditColumns off, and the flag is set back at once so statements set later keep it.
  SetSQL(SelectACRTB, LargestLineStatement(column));
  ResolvePrefix("SelectACRTB");
  AuditColumns = false;
  SetSQL(UpdateACRTB, UpdateLineStatement(column, paired_column));
  AuditColumns = true;
  ResolvePrefix("UpdateACRTB");
  const std::string largest = "MAX" + std::string(column);
  // Each pass reads the row the select returns after the previous pass's update, moves what it can
  // into that line and goes on with the rest. A line of 0 takes the whole rest, which ends the
  // loop.
  while (difference != 0) {
    Exec(SelectACRTB, key_values_);
    if (SelectACRTB.Eof()) break;  // a document without lines has nothing to move
    const std::string line_number = SelectACRTB.FieldByName("TB003").AsString();
    const MovedDifference moved =
        MoveDifference(SelectACRTB.FieldByName(largest).AsFloat(), difference);
    difference = moved.rest;
    // Values fill from slot 0: the new value, the paired value when there is one, then document
    // type, number and line number. With a paired column all five slots are used.
    Variant& v = line_update_values_;
    int n = 0;
    v[n++] = moved.line;
    if (!paired_column.empty()) v[n++] = moved.line;
    v[n++] = options_.document_type;
    v[n++] = document_.Number();
    v[n++] = line_number;
    // The batch log gets the update with its values written in; the statement itself runs with the
    // bound values.
    std::string log = "UPDATE ACRTB SET " + std::string(column) + "=" + v[0].ToText();
    if (!paired_column.empty()) log += ", " + std::string(paired_column) + "=" + v[1].ToText();
    WriteLog(log + " WHERE TB001='" + options_.document_type + "' AND TB002='" +
             document_.Number() + "' AND TB003='" + line_number + "' ");
    Exec(UpdateACRTB, v);
  }
  return true;
}

}  // namespace tessary
