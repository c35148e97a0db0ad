// The receivable header: number request, the header's facts from the servers, and the insert with
// renumbering.

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "common/date_format.h"
#include "common/text.h"
#include "job/numbering.h"
#include "job/receivable_document.h"
#include "job/sorv07.h"
#include "platform/codepage.h"
#include "platform/exception.h"
#include "platform/ole_object.h"

namespace tessary {
namespace {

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
  document_.Start(options_.document_type, AskValidator());
  if (document_.Number().empty()) {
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
  HeaderFacts facts;
  facts.invoice_date = invoice_date_;
  facts.esign_default = esign_default_;
  facts.exchange_rate =
      CallCounter("ExchangeRate",
                  Variant::ArrayOf({Variant(text("TG011")), Variant("I"), Variant(invoice_date_)}));

  // Without a payment term every due date is the invoice date.
  facts.due_dates.fill(Variant(invoice_date_));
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
    for (int i = 0; i < 4; ++i) facts.due_dates[i] = days[days.LowBound() + i];
    if (text("NA012") != "N") facts.discount = qryTemp.FieldByName("NA016").AsFloat();
  }
  document_.FillHeader(facts, QueryRow(qryTemp, ReceivableHeader()));

  entry_.invoice_customer = document_.Header("TA004").ToText();
  entry_.invoice_date = invoice_date_;
  for (int i = 0; i < 4; ++i) entry_.due_dates[i] = facts.due_dates[i].ToText();
}

void TdmSorv07::InsertHeader(const HeaderAttempt& first) {
  int suggestions = 1;  // numbers the validator gave for this document
  int attempt = 1;      // inserts since its last one
  bool inserted = first.inserted;
  bool ran = true;  // the insert of this number ran with the lock
  std::string last_tried;
  while (document_.InsertState() == ReceivableDocument::Insert::kPending) {
    last_tried = document_.Number();
    ReceivableHeader().LogTextTo(log_text_, document_.HeaderValues());
    WriteLog(log_text_);
    // Any error but a taken number is the document's own and rolls it back.
    if (ran && first.failure) std::rethrow_exception(first.failure);
    if (!ran) {
      try {
        Exec(qryInsert1, document_.HeaderValues());
        inserted = true;
      } catch (const db::DuplicateKeyError&) {
        inserted = false;  // the number was taken meanwhile
      }
    }
    ran = false;
    if (inserted) {
      document_.SetInsert(ReceivableDocument::Insert::kInserted);
      break;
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
        document_.Renumber(fresh);
        attempt = 1;
        continue;
      }
    }
    if (attempt == kInsertAttempts) break;
    document_.Renumber(CountUpNumber(document_.Number(), serial_length_));
    if (document_.Number() == kNoNextNumber) break;
    ++attempt;
  }
  if (document_.InsertState() == ReceivableDocument::Insert::kInserted) return;

  document_.SetInsert(ReceivableDocument::Insert::kNoFreeNumber);
  std::string text;
  GetMessage("B", "100001", text, Ansi("抢单号一直失败,请稍后再运行!"));
  SetResult(text);
  // The numbers have run out: the run ends after this document.
  qryMain.Last();
  // Raising rolls the document back, counted as such.
  throw Exception("no free document number (the last one tried, " + last_tried + ", was taken)");
}

}  // namespace tessary
