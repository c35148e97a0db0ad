#pragma once

// Shared fixture of the invoice job's end-to-end tests: a fresh installation per test with a
// small set of master data, helpers to add source documents and to read rows, and one call
// that runs the job through the host tessary-batch and the plug-in and returns its result and
// batch log. Every test runs on both engines: with SQLite files, and with its databases as
// schemas of a database of its own on the tests' PostgreSQL server. Tests write their SQL in
// the dialect both share and see the same values on both (numbers to 15 significant digits: 100,
// 2.5).

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dbaccess/dialect.h"
#include "demo/database.h"
#include "schema/installation.h"
#include "support/postgres_server.h"

namespace tessary::jobtest {

// The dialect of the installation's databases: SQLite (files) or PostgreSQL (a server).
using Engine = db::Dialect;

// The engines every test suite runs on, and their names in test names:
//   INSTANTIATE_TEST_SUITE_P(Engines, JobDates, BothEngines(), EngineTestName);
inline auto BothEngines() { return ::testing::Values(Engine::kSqlite, Engine::kPostgres); }
std::string EngineTestName(const ::testing::TestParamInfo<Engine>& info);

// One source line: a delivery line (COPTH) or a return line (COPTJ).
struct Line {
  std::string number = {};  // TH003 / TJ003
  double amount = 100, tax = 5, local_amount = 100, local_tax = 5;
  std::string item = "I001";
  double quantity = 2, price = 50;
};

// A source document: a delivery (COPTG) or a return (COPTI).
struct Source {
  std::string type = "S201";  // S201 delivery type, S301 return type
  std::string number = {};
  std::string date = "20240315";
  std::string customer = "C001";
  std::string currency = "NTD";
  std::string route = "R1";
  std::string pay = {};  // payment term code
  std::string invoice_kind = "A";
  std::string tax_kind = "1";
  std::string salesperson = "S01";
  std::string approved = "Y";
  std::string exchange_rate = "1";  // TG012 / TI009
  std::vector<Line> lines = {Line{.number = "0001"}};
};

// A row by column name (upper case); NULL as "<null>".
using Row = std::map<std::string, std::string>;

// The outcome of one run. Texts are UTF-8.
struct RunResult {
  std::string code, text, error;
  int exit_status = -1;  // of the host
  std::string status;    // "status" of its JSON object
  bool has_log = false;
  std::vector<std::string> log;  // the job's lines: between the header rule and the end rule
};

class JobTest : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Statements on the company database; texts are UTF-8, values bound as text.
  void Sql(std::string_view statement);
  void Insert(std::string_view table, const std::vector<std::pair<std::string, std::string>>& row);
  std::vector<Row> Rows(std::string_view query);
  // The first row, its columns joined by "/"; "<none>" without a row.
  std::string Value(std::string_view query);
  // Every row as Value gives it, joined by separator.
  std::string Values(std::string_view query, std::string_view separator = " ");
  int Count(std::string_view table);
  // Statements on the platform database, values bound to $1, $2, ... in order.
  std::vector<Row> PlatformRows(std::string_view query,
                                const std::vector<std::string>& values = {});

  // Triggers on a company table, as another program could act: after a row is inserted for
  // which condition holds (on its columns as NEW.X), statement runs; or such a row is refused
  // with message.
  void AfterInsert(std::string_view table, std::string_view condition, std::string_view statement);
  void RefuseInsert(std::string_view table, std::string_view condition, std::string_view message);
  // The same for statement "INSERT" or "UPDATE" on a table of the company database, or of the
  // platform database; the trigger's name, which LiftRefusal takes to drop it again.
  std::string Refuse(std::string_view statement, std::string_view table, std::string_view condition,
                     std::string_view message, bool platform = false);
  void LiftRefusal(std::string_view table, const std::string& name, bool platform = false);
  // How long a statement of a run waits for another connection's locks (the registry's
  // "BusyTimeout").
  void SetBusyTimeout(int milliseconds);

  void AddDelivery(const Source& s);
  void AddReturn(const Source& s);
  void SetSetting(std::string_view name, std::string_view value);
  // Removes every receivable document, so that a run can start over.
  void ClearInvoices();

  // Makes the registry file point a server class at the test server library, or at a library
  // that does not exist.
  void UseTestServer(std::string_view progid);
  void UseMissingLibrary(std::string_view progid);
  // Replaces a key of TessaryS.ini.
  void SetIniKey(std::string_view key, std::string_view value);
  // Appends lines (a section with its keys) to TessaryS.ini.
  void AppendIni(std::string_view lines);

  // Runs the job with the default options (date mode 1, both kinds, receivable type AR01,
  // invoice date 20240331) changed by options (number -> JSON value).
  RunResult Run(const std::map<int, nlohmann::json>& options = {});
  // Starts runs processes of the job at once (queues Q1, Q2, ...) and waits for all of them.
  std::vector<RunResult> RunTogether(int runs, const std::map<int, nlohmann::json>& options = {});
  // The same with options of its own for each run.
  std::vector<RunResult> RunTogether(const std::vector<std::map<int, nlohmann::json>>& options);
  // The run-parameter array of the run with queue Q<number> and these options (see Run).
  nlohmann::json Params(int number, const std::map<int, nlohmann::json>& options) const;

  // Starts a run with the test validator and kills it (SIGKILL) when it asks for its number-th
  // number, which never comes; the run's temporary directory is temp_dir.
  void RunKilledAtNumber(int number, const std::filesystem::path& temp_dir);

  // The lines of the alert logs of the installation (UTF-8).
  std::vector<std::string> AlertLog();

  bool postgres() const { return GetParam() == Engine::kPostgres; }

  Installation inst_;
  std::string user_ = "U01";  // the user id of the runs

 private:
  std::unique_ptr<test_support::TestPostgresDatabase> server_database_;
  std::unique_ptr<demo::Database> company_, platform_;
  int triggers_ = 0;
};

// "Commits: C Records, RollBacks: R Records; " as the run reports it.
std::string Summary(int commits, int rollbacks);

// Tests whose log lines are compared take the kinds of lines only: the header insert, the line
// insert and the totals update as "ACRTA <number>", "ACRTB <number> <line>" and "TOTALS
// <number>"; every other line unchanged.
std::vector<std::string> LogOutline(const std::vector<std::string>& log);

}  // namespace tessary::jobtest
