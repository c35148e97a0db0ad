// The transaction manager "TransManager.TxnManager": approval of receivable documents.

#include "common/text.h"
#include "platform/date_time.h"
#include "platform/exception.h"
#include "servers/detail/stand_in_server.h"
#include "servers/stand_in_servers.h"

namespace tessary::detail {
namespace {

constexpr std::string_view kCall = "DoIt";
// The program whose documents this manager approves: receivable documents (ACRTA).
constexpr std::string_view kReceivables = "ACRI02";

class TransManager : public StandInServer {
 public:
  TransManager() : StandInServer(kTransManagerProgId) {}

 protected:
  Variant Call(std::string_view method, std::span<Variant> args) override {
    if (SameText(method, "DoIt")) {
      DoIt(Argument(args, 0, kCall, "the request"));
      return Variant();
    }
    if (SameText(method, "CloseCom")) {
      // The connection stays: the job closes after every document, and opening again would
      // read the database schema anew each time.
      Database().EndWork();
      return Variant();
    }
    UnknownMethod(method);
  }

 private:
  // True for "TXN" + the receivables program, under its own code or the code the platform's
  // per-program table VLTMC gives it instead (the code the batch framework then uses).
  bool ApprovesReceivables(const std::string& transaction) {
    if (!SameText(transaction.substr(0, 3), "TXN")) return false;
    const std::string program = transaction.substr(3);
    if (SameText(program, kReceivables)) return true;
    db::TVlADOQuery& q =
        Database().Open("SELECT COUNT(*) AS N FROM VLTMC WHERE MC005=:MC005 AND MC004=:MC004",
                        {Variant(kReceivables), Variant(program)});
    return q.FieldByName("N").AsInteger() > 0;
  }

  // ["TXN" + program, CompanyID, "S", UserID, "", ["", "N", "DO", type, number, 1, date, ""]]
  void DoIt(const Variant& request) {
    const auto r = Elements(request, kCall, "the request");
    if (r.size() < 6) {
      throw Exception("DoIt: the request has 6 elements, got " + std::to_string(r.size()));
    }
    const std::string transaction = TextOf(r[0], kCall, "the transaction");
    const std::string company_id = TextOf(r[1], kCall, "the company id");
    const std::string user = TextOf(r[3], kCall, "the user id");
    const auto d = Elements(r[5], kCall, "the document (element 5)");
    if (d.size() < 5) {
      throw Exception("DoIt: the document holds 8 elements, got " + std::to_string(d.size()));
    }
    const std::string action = TextOf(d[2], kCall, "the action");
    const std::string type = TextOf(d[3], kCall, "the document type");
    const std::string number = TextOf(d[4], kCall, "the document number");

    if (!ApprovesReceivables(transaction)) {
      throw Exception("DoIt: transaction '" + transaction +
                      "' is not served: this manager approves receivable documents as TXN" +
                      std::string(kReceivables) +
                      " or as TXN + the program code that a VLTMC row gives " +
                      std::string(kReceivables) + " (MC004 of the row whose MC005 is " +
                      std::string(kReceivables) + ")");
    }
    if (!SameText(action, "DO")) {
      throw Exception("DoIt: action '" + action + "' is not served (DO approves a document)");
    }
    const std::string company_db = Database().CompanyDatabase(company_id);
    const std::string table = QualifiedTable(company_db, "ACRTA");
    const int64_t changed = Database().Execute(
        "UPDATE " + table +
            " SET TA025='Y', MODIFIER=:MODIFIER, MODI_DATE=:MODI_DATE, FLAG=FLAG%999+1"
            " WHERE TA001=:TA001 AND TA002=:TA002",
        {Variant(user), Variant(StampText(Now())), Variant(type), Variant(number)});
    if (changed == 0) {
      throw Exception("DoIt: receivable document " + type + "-" + number + " does not exist in " +
                      company_db);
    }
  }
};

}  // namespace

ObjectPtr NewTransManager() { return std::make_shared<TransManager>(); }

}  // namespace tessary::detail
