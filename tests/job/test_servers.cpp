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
//    to n, the n-th call never returns (the test kills the run). With SORV07_TEST_PAUSE_AT set
//    to n and SORV07_TEST_PAUSE_DIR naming a directory, the n-th call makes the file "paused"
//    there and waits (up to a minute) for the file "resume", so that a test can signal a run
//    that is certainly inside a document.
//  - TransManager.TxnManager: DoIt raises; CloseCom does nothing.
// They reach the database as the built-in servers do: through the installation's server
// configuration and the system's database components, so they serve every engine.

#include <fcntl.h>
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

#include "config/tessary_ini.h"
#include "dbaccess/vlado.h"
#include "platform/exception.h"
#include "platform/ole_object.h"

namespace tessary {
namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// A connection to the installation's database, as the built-in servers open theirs.
std::unique_ptr<db::TVlADOConnection> Connect() {
  const TTessaryIniS ini;
  auto connection = std::make_unique<db::TVlADOConnection>();
  connection->SetConnectionString(ini.GetConnectionString());
  connection->SetCodePage(std::stoi(ini.DBCodePage));
  connection->Open();
  return connection;
}

// A table of the company database SORV07_TEST_DB.
std::string Table(std::string_view name) {
  return Env("SORV07_TEST_DB") + ".." + std::string(name);
}

// Receivable lines of another run for every source line that has no live one.
void TakeOpenLines() {
  try {
    const auto connection = Connect();
    db::TVlADOQuery header("TakeHeader", connection.get());
    header.SetSQLText("INSERT INTO " + Table("ACRTA") + " (TA001, TA002) VALUES ('XX', 'TAKEN')");
    header.ExecSQL();
    db::TVlADOQuery lines("TakeLines", connection.get());
    lines.SetSQLText("INSERT INTO " + Table("ACRTB") +
                     " (TB001, TB002, TB003, TB005, TB006, TB007) SELECT 'XX', 'TAKEN', "
                     "TH001 + TH002 + TH003, TH001, TH002, TH003 FROM " +
                     Table("COPTH"));
    lines.ExecSQL();
  } catch (const std::exception& e) {
    throw OleError(std::string("test validator: ") + e.what());
  }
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
  try {
    const auto connection = Connect();
    db::TVlADOQuery serial("Serial", connection.get());
    serial.SetSQLText("SELECT MQ006 FROM " + Table("CMSMQ") + " WHERE MQ001=:MQ001");
    serial.GetParam(0).SetAsString(type);
    serial.Open();
    const int length = serial.Eof() ? 0 : static_cast<int>(serial.Fields(0).AsInteger());
    db::TVlADOQuery last("Last", connection.get());
    last.SetSQLText("SELECT MAX(TA002) AS N FROM " + Table("ACRTA") +
                    " WHERE substring(TA002, 1, :LEN1) = :DATE AND len(TA002) = :LEN2");
    last.GetParam(0).SetAsInteger(static_cast<int64_t>(date.size()));
    last.GetParam(1).SetAsString(date);
    last.GetParam(2).SetAsInteger(static_cast<int64_t>(date.size()) + length);
    last.Open();
    const std::string highest = last.Eof() ? "" : last.Fields(0).AsString();
    const int next = highest.empty() ? 1 : std::stoi(highest.substr(date.size())) + 1;
    std::string digits = std::to_string(next);
    return date +
           std::string(
               static_cast<size_t>(std::max<int>(0, length - static_cast<int>(digits.size()))),
               '0') +
           digits;
  } catch (const std::exception& e) {
    throw OleError(std::string("test validator: ") + e.what());
  }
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
    if (const std::string pause = Env("SORV07_TEST_PAUSE_AT");
        !pause.empty() && std::stoul(pause) == calls_ + 1) {
      const std::filesystem::path dir = Env("SORV07_TEST_PAUSE_DIR");
      Touch(dir / "paused");
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
      while (!Exists(dir / "resume")) {
        if (std::chrono::steady_clock::now() > deadline) {
          throw OleError("test validator: nobody resumed the paused run within a minute");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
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
