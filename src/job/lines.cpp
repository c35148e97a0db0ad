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
    WriteLog(ReceivableLine().LogText(values));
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
  WriteLog("UPDATE ACRTA SET TA017=" + v[0].ToText() + ", TA018=" + v[1].ToText() +
           ", TA029=" + v[2].ToText() + ", TA030=" + v[3].ToText() + ", TA041=" + v[4].ToText() +
           ", TA042=" + v[5].ToText() + " WHERE TA001='" + v[6].ToText() + "' AND TA002='" +
           v[7].ToText() + "' ");
  Exec(UpdateACRTA, v);
}

}  // namespace tessary
