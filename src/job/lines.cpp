// Receivable lines and header totals of one document.

#include <string_view>
#include <vector>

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

// The detail columns the line values come from, in the order the lines first read them.
// clang-format off
enum SourceColumn {
  kMQ003, kTG001, kTG002, kTH003, kTG003, kTH035, kTH036, kTH037, kTH038, kTG005, kTH018,
  kIMA005, kTH008, kTH012, kTH025, kTH030, kTH004, kTH005, kTH006, kTH009
};
constexpr std::string_view kSourceNames[] = {
  "MQ003", "TG001", "TG002", "TH003", "TG003", "TH035", "TH036", "TH037", "TH038", "TG005",
  "TH018", "IMA005", "TH008", "TH012", "TH025", "TH030", "TH004", "TH005", "TH006", "TH009"};
// clang-format on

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
  // A field follows the cursor: the columns are found once, at the first included row.
  std::vector<db::Field> c;
  Variant& v = line_values_;
  line_count_ = 0;
  for (qryTemp.First(); !qryTemp.Eof(); qryTemp.Next()) {
    if (!RowIncluded()) continue;
    ++line_count_;
    if (c.empty()) {
      for (std::string_view name : kSourceNames) c.push_back(qryTemp.FieldByName(name));
    }
    v[kTB001] = options_.document_type;
    v[kTB002] = number_;
    v[kTB003] = PadNumber(4, line_count_);
    v[kTB004] = c[kMQ003].AsString() == "28" ? "1" : "2";
    v[kTB005] = c[kTG001].AsString();
    v[kTB006] = c[kTG002].AsString();
    v[kTB007] = c[kTH003].AsString();
    v[kTB008] = c[kTG003].AsString();
    v[kTB009] = int32_t{0};
    v[kTB010] = int32_t{0};
    v[kTB012] = "N";
    v[kTB015] = int32_t{1};
    v[kTB017] = c[kTH035].AsFloat();
    v[kTB018] = c[kTH036].AsFloat();
    v[kTB019] = c[kTH037].AsFloat();
    v[kTB020] = c[kTH038].AsFloat();
    v[kTB021] = c[kTG005].AsString();
    v[kTB011] = c[kTH018].AsString();
    v[kTB013] = c[kIMA005].AsString();
    v[kTB022] = c[kTH008].AsString();
    v[kTB023] = c[kTH012].AsString();
    v[kTB024] = c[kTH025].AsString();
    v[kTB048] = c[kTH030].AsString();
    v[kTB051] = v[kTB017];
    v[kTB052] = v[kTB018];
    v[kTB039] = c[kTH004].AsString();
    v[kTB040] = c[kTH005].AsString();
    v[kTB041] = c[kTH006].AsString();
    v[kTB042] = c[kTH009].AsString();
    WriteLog(LineLogText(v));
    Exec(qryInsert2, v);
  }
}

TdmSorv07::LineSums TdmSorv07::ReadLineSums() {
  key_values_[0] = options_.document_type;
  key_values_[1] = number_;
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
  v[7] = number_;
  WriteLog("UPDATE ACRTA SET TA017=" + v[0].ToText() + ", TA018=" + v[1].ToText() +
           ", TA029=" + v[2].ToText() + ", TA030=" + v[3].ToText() + ", TA041=" + v[4].ToText() +
           ", TA042=" + v[5].ToText() + " WHERE TA001='" + v[6].ToText() + "' AND TA002='" +
           v[7].ToText() + "' ");
  Exec(UpdateACRTA, v);
}

}  // namespace tessary
