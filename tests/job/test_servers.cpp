// Backend servers for the end-to-end tests, loaded through the registry file in place of the
// built-in ones:
//  - ValidatorS.Class1: QueryMaxSeq answers the numbers of SORV07_TEST_NUMBERS (comma-separated,
//    one per call, the last one repeated), or raises when that is "RAISE". With
//    SORV07_TEST_TAKE_LINES set it first invoices every open source line of the company
//    database SORV07_TEST_DB under the document XX/TAKEN, as another run would.
//  - TransManager.TxnManager: DoIt raises; CloseCom does nothing.

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/exception.h"
#include "platform/ole_object.h"

namespace tessary {
namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Receivable lines of another run for every source line that has no live one.
void TakeOpenLines() {
  sqlite3* db = nullptr;
  if (sqlite3_open(Env("SORV07_TEST_DB").c_str(), &db) != SQLITE_OK) {
    sqlite3_close(db);
    throw OleError("test validator: cannot open the company database");
  }
  sqlite3_busy_timeout(db, 10000);
  char* error = nullptr;
  const int rc =
      sqlite3_exec(db,
                   "INSERT INTO ACRTA (TA001, TA002) VALUES ('XX', 'TAKEN');"
                   "INSERT INTO ACRTB (TB001, TB002, TB003, TB005, TB006, TB007) "
                   "SELECT 'XX', 'TAKEN', printf('%04d', rowid), TH001, TH002, TH003 FROM COPTH;",
                   nullptr, nullptr, &error);
  const std::string why = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  if (rc != SQLITE_OK) throw OleError("test validator: " + why);
}

class TestValidator : public Object {
 public:
  Variant Invoke(std::string_view method, std::span<Variant> args) override {
    if (method != "QueryMaxSeq") ThrowUnknownName("ValidatorS.Class1", method);
    if (!Env("SORV07_TEST_TAKE_LINES").empty() && !taken_) {
      TakeOpenLines();
      taken_ = true;
    }
    std::vector<std::string> numbers;
    std::string list = Env("SORV07_TEST_NUMBERS");
    for (size_t at; (at = list.find(',')) != std::string::npos; list.erase(0, at + 1)) {
      numbers.push_back(list.substr(0, at));
    }
    numbers.push_back(list);
    const std::string number = numbers[std::min(calls_++, numbers.size() - 1)];
    if (number == "RAISE") throw OleError("ValidatorS.Class1: QueryMaxSeq: test failure");
    args[6] = Variant(number);
    return Variant();
  }

 private:
  size_t calls_ = 0;
  bool taken_ = false;
};

class FailingTransManager : public Object {
 public:
  Variant Invoke(std::string_view method, std::span<Variant>) override {
    if (method == "DoIt") throw OleError("TransManager.TxnManager: DoIt: test failure");
    if (method == "CloseCom") return Variant();
    ThrowUnknownName("TransManager.TxnManager", method);
  }
};

}  // namespace
}  // namespace tessary

extern "C" __attribute__((visibility("default"))) tessary::Object* TessaryCreateObject(
    const char* progid) {
  const std::string id = progid;
  if (id == "ValidatorS.Class1") return std::make_unique<tessary::TestValidator>().release();
  if (id == "TransManager.TxnManager")
    return std::make_unique<tessary::FailingTransManager>().release();
  return nullptr;
}
