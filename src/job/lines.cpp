// Receivable lines and header totals of one document.

#include <optional>
#include <string_view>

#include "job/receivable_document.h"
#include "job/sorv07.h"

namespace tessary {
void TdmSorv07::WriteLines() {
  // The row follows the cursor: its columns are found once, at the first included row.
  std::optional<QueryRow> row;
  for (qryTemp.First(); !qryTemp.Eof(); qryTemp.Next()) {
    if (!RowIncluded()) continue;
    if (!row) row.emplace(qryTemp, ReceivableLine());
    const Variant& values = document_.AddLine(*row);
    ReceivableLine().LogTextTo(log_text_, values);
    WriteLog(log_text_);
    Exec(qryInsert2, values);
  }
}

TdmSorv07::LineSums TdmSorv07::ReadLineSums() {
  key_values_[0] = options_.document_type;
  key_values_[1] = document_.Number();
  Exec(SumACRTB, key_values_);
  auto sum = [this](std::string_view column) { return SumACRTB.FieldByName(column).AsFloat(); };
  return {sum("FTB017"), sum("FTB018"), sum("FTB019"), sum("FTB020")};
}

void TdmSorv07::WriteTotals() {
  const auto [s17, s18, s19, s20] = ReadLineSums();
  entry_.amount = s17;
  entry_.tax = s18;
  entry_.local_amount = s19;
  entry_.local_tax = s20;
  Variant& v = total_values_;
  v[0] = s19;
  v[1] = s20;
  v[2] = s17;
  v[3] = s18;
  v[4] = s19;
  v[5] = s20;
  v[6] = options_.document_type;
  v[7] = document_.Number();
  // "UPDATE ACRTA SET TA017=<v0>, ..., TA042=<v5> WHERE TA001='<v6>' AND TA002='<v7>' ", the
  // values written as their texts are.
  static constexpr std::string_view kLogParts[] = {
      "UPDATE ACRTA SET TA017=", ", TA018=",     ", TA029=", ", TA030=", ", TA041=", ", TA042=",
      " WHERE TA001='",          "' AND TA002='"};
  std::string& log = log_text_;
  log.clear();
  for (int i = 0; i < 8; ++i) {
    log += kLogParts[i];
    v[i].AppendText(log);
  }
  log += "' ";
  WriteLog(log);
  Exec(UpdateACRTA, v);
}

}  // namespace tessary
