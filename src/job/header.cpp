// The receivable header: number request, header values and the insert with renumbering.

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "common/date_format.h"
#include "common/text.h"
#include "job/literal.h"
#include "job/numbering.h"
#include "job/sorv07.h"
#include "job/statements.h"
#include "platform/codepage.h"
#include "platform/exception.h"
#include "platform/ole_object.h"

namespace tessary {
namespace {

// Positions in the header value array (statement order of kInsertACRTA).
// clang-format off
enum HeaderValue {
  kTA001, kTA002, kTA003, kTA004, kTA005, kTA006, kTA007, kTA008, kTA009, kTA010,
  kTA011, kTA012, kTA013, kTA014, kTA015, kTA016, kTA017, kTA018, kTA019, kTA020,
  kTA021, kTA025, kTA026, kTA027, kTA029, kTA030, kTA032, kTA033, kTA036, kTA038,
  kTA039, kTA028, kTA037, kTA040, kTA041, kTA042, kTA043, kTA044, kTA045, kTA046,
  kTA048, kTA049, kTA050, kTA051, kTA052, kTA053, kTA022, kTA070, kTA079, kTA080,
  kTA081, kTA082, kTA097
};
// clang-format on

// Attempts at inserting a header, the first with a number of the validator.
constexpr int kInsertAttempts = 50;
// Numbers the validator is asked for per document, the first before its transaction.
constexpr int kSuggestions = 3;

// The payment-term columns "PaymentDay" takes after the invoice date; true marks numbers.
constexpr std::pair<std::string_view, bool> kPaymentTermColumns[] = {
    {"NA004", false}, {"NA005", true},  {"NA006", false}, {"NA007", false}, {"NA008", false},
    {"NA009", true},  {"NA010", false}, {"NA011", false}, {"NA012", false}, {"NA013", false},
    {"NA014", true},  {"NA015", true},  {"NA018", false}, {"NA019", false}};

}  // namespace

std::string TdmSorv07::AskValidator() {
  std::string number_date;
  FormatDateByKind(date_kind_, "", DateFromYMD(invoice_date_), number_date);
  Variant args[] = {Variant("ACRTA"),
                    Variant("TA001,TA002"),
                    Variant::ArrayOf({Variant(options_.document_type)}),
                    Variant(number_date),
                    Variant(BatchID),
                    Variant(CompanyDB),
                    Variant("")};
  Invoke(Validator, "QueryMaxSeq", args);
  std::string number = args[6].ToText();
  if (UpperCase(number) == "UNKNOWN") number.clear();
  return PreviewNumber(std::move(number));
}

std::string TdmSorv07::PreviewNumberKey(const std::string& number) const {
  const size_t serial = std::min<size_t>(number.size(), std::max(serial_length_, 0));
  return options_.document_type + "|" + number.substr(0, number.size() - serial) + "|" +
         std::to_string(number.size());
}

std::string TdmSorv07::PreviewNumber(std::string number) const {
  if (!Preview || number.empty()) return number;
  const auto taken = preview_numbers_.find(PreviewNumberKey(number));
  // Numbers of one prefix and length compare as their serials do.
  if (taken == preview_numbers_.end() || number > taken->second) return number;
  return NextSerialNumber(taken->second, serial_length_);
}

bool TdmSorv07::RequestNumber() {
  line_count_ = 0;
  insert_state_ = '0';
  number_ = AskValidator();
  if (number_.empty()) {
    std::string text;
    GetMessage(
        "B", "200308", text,
        Ansi("取单号异常，请check tessary\\LOG\\ 的log档，检查为环境异常或是信息设置异常!!"));
    SetResult(text);
    // Without numbers no further document can be created: the run ends after this one.
    qryMain.Last();
    return false;
  }
  return true;
}

void TdmSorv07::FillHeaderValues() {
  auto text = [this](std::string_view column) { return qryTemp.FieldByName(column).AsString(); };
  const std::string pay = text("PAY");
  const std::string currency = text("TG011");
  Variant& v = header_values_;

  v[kTA001] = options_.document_type;
  v[kTA002] = number_;
  v[kTA003] = invoice_date_;
  v[kTA004] = text("CORP");
  v[kTA005] = text("TG026");
  v[kTA006] = "";
  v[kTA007] = "";
  v[kTA008] = text("CMA003");
  v[kTA009] = currency;
  v[kTA010] = CallCounter(
      "ExchangeRate", Variant::ArrayOf({Variant(currency), Variant("I"), Variant(invoice_date_)}));
  v[kTA011] = text("TG016");
  v[kTA012] = text("TG017");
  v[kTA013] = "N";
  v[kTA014] = "N";
  v[kTA015] = "";
  v[kTA016] = "";
  v[kTA017] = int32_t{0};
  v[kTA018] = int32_t{0};
  v[kTA019] = "";

  // Without a payment term every due date is the invoice date.
  Variant due[4] = {Variant(invoice_date_), Variant(invoice_date_), Variant(invoice_date_),
                    Variant(invoice_date_)};
  Variant discount = int32_t{0};
  if (!pay.empty()) {
    std::vector<Variant> term = {Variant(invoice_date_)};
    for (const auto& [column, numeric] : kPaymentTermColumns) {
      term.push_back(numeric ? Variant(qryTemp.FieldByName(column).AsFloat())
                             : Variant(text(column)));
    }
    const Variant days =
        CallCounter("PaymentDay", Variant::ArrayOf({Variant::ArrayOf(std::move(term))}));
    if (!days.IsArray() || days.DimCount() != 1 || days.HighBound() - days.LowBound() < 3) {
      throw Exception("the counter's PaymentDay gave no four due dates for payment term " + pay);
    }
    for (int i = 0; i < 4; ++i) due[i] = days[days.LowBound() + i];
    if (text("NA012") != "N") discount = qryTemp.FieldByName("NA016").AsFloat();
  }

  v[kTA020] = due[0];
  v[kTA021] = due[1];
  v[kTA025] = "N";
  v[kTA026] = "N";
  v[kTA027] = "";
  v[kTA029] = 0.0;
  v[kTA030] = 0.0;
  v[kTA032] = "";
  v[kTA033] = text("TG039");
  v[kTA036] = text("TG040");
  v[kTA038] = invoice_date_;
  v[kTA039] = "";
  v[kTA028] = int32_t{0};
  v[kTA037] = int32_t{0};
  tax_rate_ = qryTemp.FieldByName("TG044").AsFloat();
  v[kTA040] = tax_rate_;
  v[kTA041] = int32_t{0};
  v[kTA042] = int32_t{0};
  v[kTA043] = pay;
  v[kTA044] = due[2];
  v[kTA045] = due[3];
  v[kTA046] = discount;
  v[kTA048] = esign_default_;
  v[kTA049] = "";
  v[kTA050] = "";
  v[kTA051] = "";
  v[kTA052] = text("TG060");
  v[kTA053] = "N";
  v[kTA022] = text("TG020");
  v[kTA070] = text("TG005");
  v[kTA079] = text("MQ003") == "28" ? "1" : "2";
  v[kTA080] = text("CMA025");
  v[kTA081] = text("CMA046");
  v[kTA082] = text("CMA071");
  v[kTA097] = text("TG004");

  entry_.invoice_customer = v[kTA004].ToText();
  entry_.invoice_date = invoice_date_;
  for (int i = 0; i < 4; ++i) entry_.due_dates[i] = due[i].ToText();
}

void TdmSorv07::InsertHeader() {
  int suggestions = 1;  // numbers the validator gave for this document
  int attempt = 1;      // inserts since its last one
  std::string last_tried;
  while (insert_state_ == '0') {
    last_tried = number_;
    WriteLog(LiteralStatement(kInsertACRTA, header_values_,
                              {"TA010", "TA017", "TA018", "TA029", "TA030", "TA028", "TA037",
                               "TA040", "TA041", "TA042", "TA046"}));
    try {
      Exec(qryInsert1, header_values_);
      insert_state_ = '1';
      break;
    } catch (const db::DuplicateKeyError&) {
      // The number was taken meanwhile. Any other error is the document's own and rolls it
      // back.
    }
    // The validator's number came before the document's transaction; another run may have
    // taken it and many after it since. Now its answer is current (SQLite: the transaction holds
    // the write lock; a server: the insert waited until the run holding the number committed),
    // so it is asked again after the first taken number and after every 50 (a few times at
    // most); otherwise the number is counted up.
    if ((attempt == 1 || attempt == kInsertAttempts) && suggestions < kSuggestions) {
      ++suggestions;
      const std::string fresh = AskValidator();
      if (!fresh.empty() && fresh != last_tried) {
        number_ = fresh;
        header_values_[kTA002] = number_;
        attempt = 1;
        continue;
      }
    }
    if (attempt == kInsertAttempts) break;
    number_ = CountUpNumber(number_, serial_length_);
    header_values_[kTA002] = number_;
    if (number_ == kNoNextNumber) break;
    ++attempt;
  }
  if (insert_state_ == '1') return;

  insert_state_ = '9';
  std::string text;
  GetMessage("B", "100001", text, Ansi("抢单号一直失败,请稍后再运行!"));
  SetResult(text);
  // The numbers have run out: the run ends after this document.
  qryMain.Last();
  // Raising rolls the document back, counted as such.
  throw Exception("no free document number (the last one tried, " + last_tried + ", was taken)");
}

}  // namespace tessary
