// Receivable lines and header totals of one document.

#include "common/date_format.h"
#include "job/literal.h"
#include "job/sorv07.h"
#include "job/statements.h"

namespace tessary {
namespace {

// Positions in the line value array (statement order of kInsertACRTB).
// clang-format off
enum LineValue {
  kTB001, kTB002, kTB003, kTB004, kTB005, kTB006, kTB007, kTB008, kTB009, kTB010,
  kTB012, kTB015, kTB017, kTB018, kTB019, kTB020, kTB021, kTB011, kTB013, kTB022,
  kTB023, kTB024, kTB048, kTB051, kTB052, kTB039, kTB040, kTB041, kTB042, kLineValues
};
// clang-format on

// Columns of the line insert in statement order with the value position of each, or the
// constant the statement holds.
struct LineColumn {
  std::string_view name;
  int value;                  // a LineValue, or -1 for a constant
  std::string_view constant;  // as the log writes it
};

// clang-format off
constexpr LineColumn kLineColumns[] = {
    {"TB001", kTB001, ""}, {"TB002", kTB002, ""}, {"TB003", kTB003, ""}, {"TB004", kTB004, ""},
    {"TB005", kTB005, ""}, {"TB006", kTB006, ""}, {"TB007", kTB007, ""}, {"TB008", kTB008, ""},
    {"TB009", kTB009, ""}, {"TB010", kTB010, ""}, {"TB012", kTB012, ""}, {"TB015", kTB015, ""},
    {"TB017", kTB017, ""}, {"TB018", kTB018, ""}, {"TB019", kTB019, ""}, {"TB020", kTB020, ""},
    {"TB021", kTB021, ""}, {"TB011", kTB011, ""}, {"TB013", kTB013, ""}, {"TB022", kTB022, ""},
    {"TB023", kTB023, ""}, {"TB024", kTB024, ""}, {"TB043", -1, "0"},    {"TB044", -1, "0"},
    {"TB045", -1, "0"},    {"TB046", -1, "0"},    {"TB047", -1, "0"},    {"TB048", kTB048, ""},
    {"TB049", -1, "'1'"},  {"TB050", -1, "0"},    {"TB051", kTB051, ""}, {"TB052", kTB052, ""},
    {"TB039", kTB039, ""}, {"TB040", kTB040, ""}, {"TB041", kTB041, ""}, {"TB042", kTB042, ""}};

// Line values the log writes bare.
// clang-format off
bool IsNumericLineValue(int value) {
  switch (value) {
    case kTB009: case kTB010: case kTB015: case kTB017: case kTB018: case kTB019: case kTB020:
    case kTB022: case kTB023: case kTB024: case kTB051: case kTB052:
      return true;
    default:
      return false;
  }
}
// clang-format on
// clang-format on

// "INSERT INTO ACRTB( TB001, ... TB042 )VALUES(...)" with the values filled in.
std::string LineLogText(const Variant& values) {
  // The column list is the same for every line.
  static const std::string kHead = [] {
    std::string head = "INSERT INTO ACRTB(";
    for (const LineColumn& c : kLineColumns) {
      if (&c != kLineColumns) head += ",";
      head += " ";
      head += c.name;
    }
    return head + " )VALUES(";
  }();
  std::string text;
  text.reserve(kHead.size() * 2);
  text += kHead;
  for (const LineColumn& c : kLineColumns) {
    if (&c != kLineColumns) text += ",";
    if (c.value < 0) {
      text += c.constant;
    } else {
      AppendLiteral(text, values[c.value], IsNumericLineValue(c.value));
    }
  }
  text += ')';
  return text;
}

}  // namespace

void TdmSorv07::WriteLines() {
  static_assert(kLineValues == 29);
  auto text = [this](std::string_view column) { return qryTemp.FieldByName(column).AsString(); };
  auto number = [this](std::string_view column) { return qryTemp.FieldByName(column).AsFloat(); };
  Variant& v = line_values_;
  line_count_ = 0;
  for (qryTemp.First(); !qryTemp.Eof(); qryTemp.Next()) {
    if (!RowIncluded()) continue;
    ++line_count_;
    v[kTB001] = options_.document_type;
    v[kTB002] = number_;
    v[kTB003] = PadNumber(4, line_count_);
    v[kTB004] = text("MQ003") == "28" ? "1" : "2";
    v[kTB005] = text("TG001");
    v[kTB006] = text("TG002");
    v[kTB007] = text("TH003");
    v[kTB008] = text("TG003");
    v[kTB009] = int32_t{0};
    v[kTB010] = int32_t{0};
    v[kTB012] = "N";
    v[kTB015] = int32_t{1};
    v[kTB017] = number("TH035");
    v[kTB018] = number("TH036");
    v[kTB019] = number("TH037");
    v[kTB020] = number("TH038");
    v[kTB021] = text("TG005");
    v[kTB011] = text("TH018");
    v[kTB013] = text("IMA005");
    v[kTB022] = text("TH008");
    v[kTB023] = text("TH012");
    v[kTB024] = text("TH025");
    v[kTB048] = text("TH030");
    v[kTB051] = v[kTB017];
    v[kTB052] = v[kTB018];
    v[kTB039] = text("TH004");
    v[kTB040] = text("TH005");
    v[kTB041] = text("TH006");
    v[kTB042] = text("TH009");
    WriteLog(LineLogText(v));
    Exec(qryInsert2, v);
  }
}

void TdmSorv07::WriteTotals() {
  key_values_[0] = options_.document_type;
  key_values_[1] = number_;
  Exec(SumACRTB, key_values_);
  auto sum = [this](std::string_view column) { return SumACRTB.FieldByName(column).AsFloat(); };
  const double s17 = sum("FTB017"), s18 = sum("FTB018"), s19 = sum("FTB019"), s20 = sum("FTB020");
  Variant& v = total_values_;
  v[0] = s19;
  v[1] = s20;
  v[2] = s17;
  v[3] = s18;
  v[4] = s19;
  v[5] = s20;
  v[6] = options_.document_type;
  v[7] = number_;
  WriteLog("UPDATE ACRTA SET TA017=" + v[0].ToText() + ", TA018=" + v[1].ToText() +
           ", TA029=" + v[2].ToText() + ", TA030=" + v[3].ToText() + ", TA041=" + v[4].ToText() +
           ", TA042=" + v[5].ToText() + " WHERE TA001='" + v[6].ToText() + "' AND TA002='" +
           v[7].ToText() + "' ");
  Exec(UpdateACRTA, v);
}

}  // namespace tessary
