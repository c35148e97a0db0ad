// Backend servers for the end-to-end tests, loaded through the registry file in place of the
// built-in ones:
//  - ValidatorS.Class1: QueryMaxSeq answers the numbers of SORV07_TEST_NUMBERS (comma-separated,
//    one per call, the last one repeated), or raises when that is "RAISE", or answers the next
//    free number of the company database SORV07_TEST_DB when that is "NEXT". With
//    SORV07_TEST_TAKE_LINES set it first invoices every open source line of SORV07_TEST_DB
//    under the document XX/TAKEN, as another run would.
//    With SORV07_TEST_RENDEZVOUS naming a directory it makes two runs overlap: the first run to
//    ask holds inside its first document until the second run has asked too (or fails after a
//    minute), and every answer is the next free number of SORV07_TEST_DB, as the built-in
//    validator gives it. With SORV07_TEST_HOLD naming a directory two runs that start together
//    play two other parts (see HoldOrRelease). With SORV07_TEST_CALLS naming a file it appends
//    one line to that file per call, so a test can follow a run. With SORV07_TEST_STALL_AT set
//    to n, the n-th call never returns (the test kills the run).
//  - TransManager.TxnManager: DoIt raises; CloseCom does nothing.

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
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

// The first of two runs waits here for the second: files "first" and "second" in dir tell
// which run came first and that the second has arrived.
void MeetTheOtherRun(const std::string& dir) {
  const int fd = ::open((dir + "/first").c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::ofstream(dir + "/second") << "arrived";
    return;
  }
  ::close(fd);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!std::filesystem::exists(dir + "/second")) {
    if (std::chrono::steady_clock::now() > deadline) {
      throw OleError("test validator: the second run did not start within a minute");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// The next free number of the document type for the number date, as the built-in validator
// gives it: the date followed by a serial of CMSMQ.MQ006 digits.
std::string NextNumber(const std::string& type, const std::string& date) {
  sqlite3* db = nullptr;
  if (sqlite3_open(Env("SORV07_TEST_DB").c_str(), &db) != SQLITE_OK) {
    sqlite3_close(db);
    throw OleError("test validator: cannot open the company database");
  }
  sqlite3_busy_timeout(db, 10000);
  const auto scalar = [db](const std::string& sql, const std::string& value) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
    sqlite3_bind_text(s, 1, value.c_str(), -1, SQLITE_TRANSIENT);
    const bool row = sqlite3_step(s) == SQLITE_ROW;
    const auto* text = row ? reinterpret_cast<const char*>(sqlite3_column_text(s, 0)) : nullptr;
    const std::string out = text ? text : "";
    sqlite3_finalize(s);
    return out;
  };
  const int length = std::stoi("0" + scalar("SELECT MQ006 FROM CMSMQ WHERE MQ001=?", type));
  const std::string last = scalar(
      "SELECT MAX(TA002) FROM ACRTA WHERE TA002 LIKE ?1 || '%' AND length(TA002) = length(?1) + " +
          std::to_string(length),
      date);
  sqlite3_close(db);
  const int serial = last.empty() ? 1 : std::stoi(last.substr(date.size())) + 1;
  std::string digits = std::to_string(serial);
  return date +
         std::string(
             static_cast<size_t>(std::max<int>(0, length - static_cast<int>(digits.size()))), '0') +
         digits;
}

bool Exists(const std::filesystem::path& file) {
  std::error_code ec;
  return std::filesystem::exists(file, ec);
}

void Touch(const std::filesystem::path& file) { std::ofstream(file, std::ios::app) << "x\n"; }

// Two runs that start together with SORV07_TEST_HOLD: the first to ask for a number becomes the
// held run. It takes its number, tells the other run ("ready") and then waits, before it
// inserts anything, until the other run has asked for 60 numbers more ("release"), so that its
// number and the 59 after it are taken by then. The other run goes on undisturbed.
void HoldOrRelease(int& calls_since_ready, bool& held_run) {
  const std::filesystem::path dir = Env("SORV07_TEST_HOLD");
  if (dir.empty()) return;
  if (calls_since_ready < 0) {  // the first call of this run
    const int fd = open((dir / "claim").c_str(), O_CREAT | O_EXCL | O_WRONLY, 0644);
    held_run = fd >= 0;
    if (fd >= 0) close(fd);
    calls_since_ready = 0;
  }
  if (held_run) return;
  if (Exists(dir / "ready") && ++calls_since_ready == 60) Touch(dir / "release");
}

void WaitForRelease() {
  const std::filesystem::path dir = Env("SORV07_TEST_HOLD");
  Touch(dir / "ready");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!Exists(dir / "release")) {
    if (std::chrono::steady_clock::now() > deadline) {
      throw OleError("test validator: the other run never asked for 60 numbers");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

class TestValidator : public Object {
 public:
  Variant Invoke(std::string_view method, std::span<Variant> args) override {
    if (method != "QueryMaxSeq") ThrowUnknownName("ValidatorS.Class1", method);
    if (const std::string calls = Env("SORV07_TEST_CALLS"); !calls.empty()) Touch(calls);
    if (!Env("SORV07_TEST_TAKE_LINES").empty() && !taken_) {
      TakeOpenLines();
      taken_ = true;
    }
    if (const std::string dir = Env("SORV07_TEST_RENDEZVOUS"); !dir.empty()) {
      if (calls_++ == 0) MeetTheOtherRun(dir);
      args[6] = Variant(NextNumber(args[2][0].ToText(), args[3].ToText()));
      return Variant();
    }
    HoldOrRelease(calls_since_ready_, held_run_);
    if (const std::string stall = Env("SORV07_TEST_STALL_AT");
        !stall.empty() && std::stoul(stall) == calls_ + 1) {
      while (true) std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    std::vector<std::string> numbers;
    std::string list = Env("SORV07_TEST_NUMBERS");
    for (size_t at; (at = list.find(',')) != std::string::npos; list.erase(0, at + 1)) {
      numbers.push_back(list.substr(0, at));
    }
    numbers.push_back(list);
    const std::string number = numbers[std::min(calls_++, numbers.size() - 1)];
    if (number == "RAISE") throw OleError("ValidatorS.Class1: QueryMaxSeq: test failure");
    if (number == "NEXT") {
      args[6] = Variant(NextNumber(args[2][0].ToText(), args[3].ToText()));
    } else {
      args[6] = Variant(number);
    }
    if (held_run_ && calls_ == 1) WaitForRelease();
    return Variant();
  }

 private:
  size_t calls_ = 0;
  bool taken_ = false;
  int calls_since_ready_ = -1;
  bool held_run_ = false;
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
