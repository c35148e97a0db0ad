// tessary-batch demo: builds, seeds and runs, and what it prints is what the database holds.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "demo/demo_company.h"
#include "demo/sqlite_statement.h"
#include "host_process.h"
#include "postgres_dir.h"
#include "receivables.h"
#include "schema/sqlite_file.h"
#include "temp_dir.h"

namespace tessary::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class DemoCommandTest : public TempDirTest {
 protected:
  // Runs the demo with 20 documents and JSON output. A nonzero exit is recorded as a failure, but
  // the output is still parsed, so output that is not JSON throws from parse.
  nlohmann::json RunDemoJson(const fs::path& dir) {
    const HostResult r =
        RunHost({"demo", "--dir", dir.string(), "--documents", "20", "--json"}, dir_);
    EXPECT_EQ(r.status, 0) << r.errors;
    return nlohmann::json::parse(r.output);
  }
};

TEST_F(DemoCommandTest, PrintsWhatTheRunWroteToTheDatabase) {
  const fs::path dir = dir_ / "demo";
  const nlohmann::json j = RunDemoJson(dir);
  EXPECT_TRUE(j["error"].is_null()) << j.dump(2);

  // What the run should have made of the seeded documents, from an identical seeding.
  const demo::SeedSummary twin =
      demo::BuildDemoInstallation(dir_ / "twin", {.documents = 20}).seeded;
  const int64_t documents = j["documents"];
  EXPECT_GT(documents, 0);
  // Every open document and line of the identical seeding is expected to be written by the run,
  // and each written document approved.
  EXPECT_EQ(documents, twin.open_documents);
  EXPECT_EQ(j["lines"], twin.open_lines);
  EXPECT_EQ(j["approved"], documents);
  EXPECT_THAT(
      j["resultText"].get<std::string>(),
      HasSubstr("Commits: " + std::to_string(documents) + " Records, RollBacks: 0 Records"));

  // The demo reports the company database as an absolute path, so the expected path is made
  // absolute before comparing.
  const fs::path db_file = fs::absolute(dir) / "DEMO.sqlite";
  EXPECT_EQ(j["companyDatabase"], db_file.string());
  EXPECT_TRUE(fs::is_regular_file(j["registry"].get<std::string>()));
  // The module ran from the installation's module directory, where the demo put it.
  EXPECT_EQ(j["module"], (fs::absolute(dir) / "server" / "S_PKG" / "Sorv07S.so").string());
  EXPECT_TRUE(fs::is_regular_file(j["module"].get<std::string>()));
  ASSERT_TRUE(j["logFile"].is_string()) << j.dump(2);
  EXPECT_TRUE(fs::is_regular_file(j["logFile"].get<std::string>()));

  // The documents of the run carry its invoice date; the earlier ones were seeded with others.
  const SqliteFile db = SqliteFile::Open(db_file);
  // Each query given to count must end in a WHERE clause, because the lambda appends an AND that
  // keeps only rows whose TA003 equals demo::kInvoiceDate. Queries with no condition of their own
  // use WHERE 1 = 1 for that reason.
  const auto count = [&](const std::string& sql) {
    return demo::QueryInt(db.get(), sql + " AND TA003 = '" + std::string(demo::kInvoiceDate) + "'");
  };
  EXPECT_EQ(count("SELECT COUNT(*) FROM ACRTA WHERE 1 = 1"), documents);
  // Lines are joined to ACRTA on TA001 and TA002, so only lines whose ACRTA row carries the run's
  // TA003 are counted.
  EXPECT_EQ(count("SELECT COUNT(*) FROM ACRTB JOIN ACRTA ON TA001 = TB001 AND TA002 = TB002 "
                  "WHERE 1 = 1"),
            j["lines"]);
  EXPECT_EQ(count("SELECT COUNT(*) FROM ACRTA WHERE TA025 = 'Y'"), j["approved"]);
  // The company's user-defined-field rule for the job marks every document of the run.
  EXPECT_EQ(count("SELECT COUNT(*) FROM ACRTA WHERE UDF01 = 'BATCH'"), documents);
  // After the run no receivable fault is found and no open line is left.
  EXPECT_THAT(ReceivableFaults(db_file), IsEmpty());
  EXPECT_EQ(demo::CountOpenWork(db_file).lines, 0);
}

TEST_F(DemoCommandTest, ThePrintedParametersRepeatTheRunWhichFindsNothingLeft) {
  const nlohmann::json j = RunDemoJson(dir_ / "demo");
  // The database path is taken from the demo's own output rather than rebuilt, so the repeat works
  // on exactly the file the demo reported.
  const fs::path db_file = j["companyDatabase"].get<std::string>();
  const auto headers = [&] {
    return demo::QueryInt(SqliteFile::Open(db_file).get(), "SELECT COUNT(*) FROM ACRTA");
  };
  // before counts every ACRTA row, not only the run's, so any header added by the repeat would
  // show.
  const int64_t before = headers();
  // The repeat passes the printed registry and parameters back unchanged; params is a JSON value
  // and is turned back into text with dump().
  const HostResult again =
      RunHost({"run", "--registry", j["registry"], "--params", j["params"].dump(), "--json"}, dir_);
  ASSERT_EQ(again.status, 0) << again.errors;
  EXPECT_THAT(nlohmann::json::parse(again.output)["resultText"].get<std::string>(),
              HasSubstr("Commits: 0 Records, RollBacks: 0 Records"));
  // Zero commits and an unchanged header count mean the first run left nothing for the same
  // parameters to pick up.
  EXPECT_EQ(headers(), before);
  EXPECT_THAT(j["repeat"].get<std::string>(),
              HasSubstr("tessary-batch run --registry '" + j["registry"].get<std::string>() + "'"));
}

TEST_F(DemoCommandTest, RunningAgainStartsOver) {
  const fs::path dir = dir_ / "demo";
  const nlohmann::json first = RunDemoJson(dir);
  // A second demo in the same directory reseeds rather than adding to the first. ACRTA ends up
  // holding only the second seeding's earlier documents plus that run's documents.
  const nlohmann::json second = RunDemoJson(dir);
  EXPECT_GT(second["documents"], 0);
  EXPECT_EQ(second["documents"], first["documents"]);
  EXPECT_EQ(
      demo::QueryInt(SqliteFile::Open(dir / "DEMO.sqlite").get(), "SELECT COUNT(*) FROM ACRTA"),
      second["seeded"]["earlierDocuments"].get<int64_t>() + second["documents"].get<int64_t>());
}

TEST_F(DemoCommandTest, ADirectoryDemoDidNotMakeIsLeftAlone) {
  const fs::path dir = dir_ / "precious";
  fs::create_directories(dir);
  std::ofstream(dir / "TESSARY.sqlite") << "not mine to replace";
  std::ofstream(dir / "registry.reg") << "mine too";
  // The directory holds files the demo did not create, so it must exit with status 2 and touch
  // neither. The directory keeps exactly 2 entries, and TESSARY.sqlite keeps its text.
  const HostResult r = RunHost({"demo", "--dir", dir.string(), "--documents", "10"}, dir_);
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.errors, HasSubstr("was not made by demo"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
  std::ifstream in(dir / "TESSARY.sqlite");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not mine to replace");
  // An empty directory is the user's choice of place.
  const fs::path empty = dir_ / "empty";
  fs::create_directories(empty);
  EXPECT_EQ(RunHost({"demo", "--dir", empty.string(), "--documents", "10"}, dir_).status, 0);
}

TEST_F(DemoCommandTest, ReadableOutputNamesTheFiguresAndTheRepeatCommand) {
  const fs::path dir = dir_ / "demo";
  // Without --json the demo prints readable text, whose figures are checked here against the
  // database itself.
  const HostResult r = RunHost({"demo", "--dir", dir.string(), "--documents", "10"}, dir_);
  ASSERT_EQ(r.status, 0) << r.errors;
  const int64_t documents = demo::QueryInt(SqliteFile::Open(dir / "DEMO.sqlite").get(),
                                           "SELECT COUNT(*) FROM ACRTA WHERE TA003 = '20240331'");
  EXPECT_GT(documents, 0);
  // The spaces inside these substrings are part of the expected layout, so changing the printed
  // alignment breaks the test.
  EXPECT_THAT(r.output, HasSubstr("Written:     " + std::to_string(documents) +
                                  " receivable documents with "));
  EXPECT_THAT(r.output,
              HasSubstr("Company database:  " + (fs::absolute(dir) / "DEMO.sqlite").string()));
  EXPECT_THAT(r.output, HasSubstr("tessary-batch run --registry '"));
}

// The demo with its databases as schemas of a PostgreSQL database.
class PostgresDemoTest : public PostgresDirTest {
 protected:
  // Each call adds 40 documents and --json in front of args. parse runs with exceptions off, so
  // output that is not JSON yields a discarded value that is_object rejects instead of throwing.
  nlohmann::json Demo(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"demo", "--documents", "40", "--json"};
    all.insert(all.end(), args.begin(), args.end());
    const HostResult r = RunHost(all, dir_);
    EXPECT_EQ(r.status, 0) << r.errors;
    return nlohmann::json::parse(r.output, nullptr, false);
  }

  // Opens the DEMO schema of the fixture's PostgreSQL database as the company database.
  std::unique_ptr<demo::Database> Company() {
    return demo::OpenPostgresDatabase(database_->ConnInfo(), "DEMO", "the demo company");
  }
};

TEST_F(PostgresDemoTest, PrintsTheSameFiguresAsOnSqliteFiles) {
  // The same demo on SQLite files supplies the figures the server run must equal.
  const nlohmann::json files = Demo({"--dir", (dir_ / "files").string()});
  const nlohmann::json server = Demo(
      {"--dir", (dir_ / "server").string(), "--engine", "postgres", "--server", database_->Url()});
  ASSERT_TRUE(server.is_object());
  EXPECT_TRUE(server["error"].is_null()) << server.dump(2);
  EXPECT_GT(server["documents"], 0);
  // Only these keys are compared. Keys naming files, the engine or the database differ between the
  // two runs and are checked on their own below.
  for (const char* figure :
       {"resultCode", "resultText", "seeded", "documents", "lines", "approved", "params"}) {
    SCOPED_TRACE(figure);
    EXPECT_EQ(server[figure], files[figure]);
  }
  EXPECT_EQ(server["engine"], "postgres");
  EXPECT_THAT(server["companyDatabase"].get<std::string>(),
              HasSubstr("schema DEMO of PostgreSQL database " + database_->name()));
  // With the postgres engine the company database lives on the server, so no SQLite file may
  // appear in the directory.
  EXPECT_FALSE(fs::exists(dir_ / "server" / "DEMO.sqlite"));

  const std::unique_ptr<demo::Database> company = Company();
  EXPECT_THAT(ReceivableFaults(*company), IsEmpty());
  EXPECT_EQ(demo::CountOpenWork(*company).lines, 0);
  EXPECT_EQ(company->QueryInt("SELECT COUNT(*) FROM ACRTA WHERE TA003 = '20240331' AND "
                              "UDF01 = 'BATCH'"),
            server["documents"].get<int64_t>());
  // The columns are exact decimals: seeded and written totals keep to the cent.
  for (const char* off_the_cent :
       {"SELECT COUNT(*) FROM COPTG WHERE TG013 <> round(TG013, 2) OR TG025 <> round(TG025, 2)",
        "SELECT COUNT(*) FROM COPTI WHERE TI010 <> round(TI010, 2) OR TI011 <> round(TI011, 2)",
        "SELECT COUNT(*) FROM ACRTA WHERE TA029 <> round(TA029, 2) OR TA030 <> round(TA030, 2)"}) {
    EXPECT_EQ(company->QueryInt(off_the_cent), 0) << off_the_cent;
  }
}

TEST_F(PostgresDemoTest, RepeatingTheRunFindsNothingLeftAndAnotherDemoStartsOver) {
  const std::vector<std::string> args = {
      "--dir", (dir_ / "demo").string(), "--engine", "postgres", "--server", database_->Url()};
  const nlohmann::json first = Demo(args);
  const HostResult again = RunHost(
      {"run", "--registry", first["registry"], "--params", first["params"].dump(), "--json"}, dir_);
  ASSERT_EQ(again.status, 0) << again.errors;
  EXPECT_THAT(nlohmann::json::parse(again.output)["resultText"].get<std::string>(),
              HasSubstr("Commits: 0 Records, RollBacks: 0 Records"));
  const nlohmann::json second = Demo(args);
  // A second demo against the same schema starts over: the header count is the reseeded earlier
  // documents plus the new run's.
  EXPECT_EQ(second["documents"], first["documents"]);
  EXPECT_EQ(
      Company()->QueryInt("SELECT COUNT(*) FROM ACRTA"),
      second["seeded"]["earlierDocuments"].get<int64_t>() + second["documents"].get<int64_t>());
}

TEST_F(PostgresDemoTest, AMissingOrUnreachableServerSaysWhatToFix) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The cases cover a missing --server, a --server without the postgres engine, an address naming
  // no user, and an address that names a user but cannot be connected to.
  const Case cases[] = {
      {{"--engine", "postgres"}, "--engine postgres needs --server postgresql://"},
      {{"--engine", "sqlite", "--server", database_->Url()}, "--server needs --engine postgres"},
      {{"--server", database_->Url()}, "--server needs --engine postgres"},
      {{"--engine", "postgres", "--server", "postgresql://127.0.0.1/erp"}, "names no user"},
      {{"--engine", "postgres", "--server", "postgresql://x@127.0.0.1:1/erp"},
       "cannot connect to PostgreSQL server"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> args = {"demo", "--dir", (dir_ / "demo").string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const HostResult r = RunHost(args, dir_);
    // Every case must exit with status 2 and put its message on standard error.
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.errors, HasSubstr(c.message));
  }
}

}  // namespace
}  // namespace tessary::e2e
