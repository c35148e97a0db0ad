// What an operator who runs the job from a scheduler relies on: the exit status and the JSON
// status of each outcome, the history every run leaves, and a run stopped by a signal that ends
// after the document under way.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "demo/demo_company.h"
#include "demo/sqlite_statement.h"
#include "host/run_params.h"
#include "host_process.h"
#include "receivables.h"
#include "schema/sqlite_file.h"
#include "temp_dir.h"

namespace tessary::e2e {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Reads the whole file in binary mode, so CR LF line ends reach the caller unchanged; a file that
// cannot be opened yields an empty string instead of an error.
std::string Slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each test builds demo installations under the fixture's temporary directory, changes them by
// appending to their registry or ini file, and then starts the host with the argument list that
// Run assembles.
class OperationsTest : public TempDirTest {
 protected:
  // Each call builds a fresh installation in its own subdirectory of dir_, so callers in one test
  // pass distinct names; ten documents unless told otherwise.
  demo::DemoInstallation Demo(const std::string& name, int documents = 10) {
    return demo::BuildDemoInstallation(dir_ / name, {.documents = documents});
  }
  // The text is framed by newlines so that it starts on a line of its own even when the file does
  // not end with one.
  static void AddToRegistry(const demo::DemoInstallation& d, const std::string& text) {
    std::ofstream(d.installation.registry_file, std::ios::app) << "\n" << text << "\n";
  }
  // The line is appended without a leading newline, so it relies on the file already ending in
  // one.
  static void AddToIni(const demo::DemoInstallation& d, const std::string& line) {
    // [BATCH Setting] is the last section of the file.
    std::ofstream(d.installation.ini_file, std::ios::app) << line << "\n";
  }
  // A server of the test library in place of the built-in one.
  static void UseTestServer(const demo::DemoInstallation& d, const char* progid) {
    // Adds a class key for the given ProgID whose Library value is the path the build supplies as
    // SORV07_TEST_SERVERS.
    AddToRegistry(d, std::string("[HKEY_CLASSES_ROOT\\") + progid + "]\n\"Library\"=\"" +
                         SORV07_TEST_SERVERS + "\"");
  }
  std::vector<std::string> Run(const demo::DemoInstallation& d,
                               std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"run", "--registry", d.installation.registry_file.string(),
                                     "--json"};
    if (std::find(extra.begin(), extra.end(), "--queue") == extra.end()) {
      args.insert(args.end(), {"--params", host::VariantToJson(demo::RunParams())});
    }
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
  // Parsing without exceptions turns output that is not JSON into a discarded value: the
  // expectation records the failure with both streams, and an empty object comes back so later
  // value() calls fall back to their defaults instead of throwing.
  static json Parse(const HostResult& r) {
    const json j = json::parse(r.output, nullptr, false);
    EXPECT_TRUE(j.is_object()) << r.output << r.errors;
    return j.is_object() ? j : json::object();
  }
};

// One case for each outcome, each on a fresh installation: exit 0 when everything is committed, 3
// when the job refuses its arguments, 4 when approvals fail or the batch log cannot be written.
TEST_F(OperationsTest, EachOutcomeHasItsExitStatusAndJsonStatus) {
  struct Case {
    const char* name;
    std::function<void(const demo::DemoInstallation&)> prepare;
    std::vector<std::string> extra;
    int want_exit;
    const char* want_status;
  };
  // Cases that start from these arguments carry --queue, so Run leaves out the demo parameters and
  // the case supplies the rest itself.
  const std::vector<std::string> friendly = {"--queue", "Q9",     "--company",
                                             "DEMO",    "--user", "ADMIN"};
  const auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = friendly;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  const Case cases[] = {
      {"every document committed", {}, {}, 0, "completed"},
      {"an invoice date the job refuses",
       {},
       with({"--db", "DEMO", "--option", "1=1", "--option", "5=3", "--option", "12=6101",
             "--option", "13=2024-03-31"}),
       3,
       "refused"},
      {"a company database name the job refuses", {}, with({"--db", "DEMO X"}), 3, "refused"},
      {"approvals that fail",
       [](const demo::DemoInstallation& d) { UseTestServer(d, "TransManager.TxnManager"); },
       {},
       4,
       "incomplete"},
      {"a batch log that cannot be written",
       [](const demo::DemoInstallation& d) {
         // Putting a regular file where the log directory was makes every attempt to write a log
         // below it fail.
         fs::remove_all(d.installation.log_dir);
         std::ofstream(d.installation.log_dir) << "a file where the log directory belongs\n";
       },
       {},
       4,
       "incomplete"},
  };
  // Numbers the installations inst1, inst2 and so on, so no case sees what an earlier one left.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const demo::DemoInstallation d = Demo("inst" + std::to_string(++n));
    // An empty std::function is false, so cases that need no preparation skip this step.
    if (c.prepare) c.prepare(d);
    const HostResult r = RunHost(Run(d, c.extra), dir_);
    EXPECT_EQ(r.status, c.want_exit) << r.output << r.errors;
    const json j = Parse(r);
    EXPECT_EQ(j.value("status", ""), c.want_status) << r.output;
    EXPECT_EQ(j.value("exitStatus", -1), c.want_exit);
    // Every outcome, the refused ones included, must carry all four counters.
    for (const char* key : {"committed", "rolledBack", "skipped", "approvalsFailed"}) {
      EXPECT_TRUE(j.contains(key)) << key;
    }
    // Only the success case requires a positive commit count and silence on standard error.
    if (c.want_exit == 0) {
      EXPECT_GT(j.value("committed", 0), 0);
      EXPECT_THAT(r.errors, IsEmpty());
    } else {
      // Why goes to standard error; standard output holds the JSON alone.
      EXPECT_THAT(r.errors, HasSubstr(std::string("tessary-batch: ") + c.want_status));
    }
    // The log case also exits with 4, but only the approvals case is known to have failed
    // approvals.
    if (c.want_exit == 4 && std::string(c.name) == "approvals that fail") {
      EXPECT_GT(j.value("approvalsFailed", 0), 0);
    }
  }
}

// The alert log lies somewhere under the server's Log directory, so every file below it is read
// and joined before the search; the iterator throws if that directory does not exist.
TEST_F(OperationsTest, AFailedBatchLogIsNamedWithItsReasonInTheAlertLog) {
  const demo::DemoInstallation d = Demo("inst");
  fs::remove_all(d.installation.log_dir);
  std::ofstream(d.installation.log_dir) << "not a directory\n";
  const HostResult r = RunHost(Run(d), dir_);
  EXPECT_EQ(r.status, 4) << r.output << r.errors;
  std::string alert;
  for (const auto& entry : fs::recursive_directory_iterator(d.installation.server_dir / "Log")) {
    alert += Slurp(entry.path());
  }
  EXPECT_THAT(alert, HasSubstr("could not be written"));
  EXPECT_THAT(alert, HasSubstr(d.installation.log_dir.string()));
  // The line names the process and the queue.
  EXPECT_THAT(alert, HasSubstr("(pid "));
  EXPECT_THAT(alert, HasSubstr(", queue "));
}

// Two runs of the same queue per case: with the default settings both entries are listed, and with
// HistoryRuns=1 only one remains.
TEST_F(OperationsTest, EveryRunLeavesAHistoryEntryThatHistoryListsAndReportReads) {
  struct Case {
    const char* setting;  // of [BATCH Setting]
    size_t want_entries;
  };
  const Case cases[] = {{"", 2}, {"HistoryRuns=1", 1}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    const demo::DemoInstallation d = Demo("inst" + std::to_string(++n));
    // An empty setting leaves the ini file as it was built.
    if (*c.setting != '\0') AddToIni(d, c.setting);
    // The second run of the same queue finds nothing left: it still leaves its own entry.
    ASSERT_EQ(RunHost(Run(d), dir_).status, 0);
    ASSERT_EQ(RunHost(Run(d), dir_).status, 0);
    const std::string registry = d.installation.registry_file.string();
    const HostResult listed = RunHost({"history", "--registry", registry, "--json"}, dir_);
    ASSERT_EQ(listed.status, 0) << listed.errors;
    // A reply without runs becomes an empty array, so the size check fails and prints the output.
    const json runs = Parse(listed).value("runs", json::array());
    ASSERT_EQ(runs.size(), c.want_entries) << listed.output;
    // Each entry must name a log that exists and holds the summary, and a report that the report
    // command reads both from a path and from standard input.
    for (const json& run : runs) {
      EXPECT_EQ(run.value("status", ""), "completed");
      EXPECT_EQ(run.value("company", ""), "DEMO");
      EXPECT_TRUE(run["durationSeconds"].is_number());
      ASSERT_TRUE(run["log"].is_string()) << run.dump();
      EXPECT_THAT(Slurp(run["log"].get<std::string>()), HasSubstr("Commits: "));
      const std::string report = run["report"].get<std::string>();
      const HostResult read = RunHost({"report", report}, dir_);
      EXPECT_EQ(read.status, 0) << read.errors;
      EXPECT_THAT(read.output, HasSubstr("committed"));
      // The same from standard input.
      const fs::path out = dir_ / "stdin-report.txt";
      // The paths are quoted with single quotes for the shell, so they must not themselves contain
      // one.
      const std::string command = std::string("'") + TESSARY_HOST + "' report - < '" + report +
                                  "' > '" + out.string() + "' 2>&1";
      // std::system returns the shell's wait status, which is 0 only when the host exits with 0.
      EXPECT_EQ(std::system(command.c_str()), 0) << Slurp(out);
      EXPECT_THAT(Slurp(out), HasSubstr("Run report:  (standard input)"));
    }
    // The test expects the oldest run first: the first entry committed the documents and the
    // second found nothing left.
    if (runs.size() == 2) {
      EXPECT_NE(runs[0]["report"], runs[1]["report"]);
      EXPECT_NE(runs[0]["log"], runs[1]["log"]);
      EXPECT_GT(runs[0].value("committed", 0), 0);
      EXPECT_EQ(runs[1].value("committed", -1), 0);
    }
    // The text form of the newest entry shows its status with the exit code.
    const HostResult text = RunHost({"history", "--registry", registry, "--last", "1"}, dir_);
    EXPECT_THAT(text.output, HasSubstr("status:    completed (exit 0)"));
  }
}

// Messages follow LANG: the table expects English for en_US and de_DE, and the same other text for
// C.UTF-8 as for zh_CN.
TEST_F(OperationsTest, ALocaleOfAnotherLanguageGivesEnglishMessages) {
  const demo::DemoInstallation d = Demo("inst");
  struct Case {
    const char* lang;
    const char* want;
  };
  constexpr Case kCases[] = {{"en_US.UTF-8", "No matching records!!"},
                             {"de_DE.UTF-8", "No matching records!!"},
                             {"C.UTF-8", "\xE6\x97\xA0\xE7\xAC\xA6\xE5\x90\x88"},
                             {"zh_CN.UTF-8", "\xE6\x97\xA0\xE7\xAC\xA6\xE5\x90\x88"}};
  // LC_ALL overrides LANG and LC_CTYPE, so it is saved, removed for the test, and put back
  // afterwards only if it was set before.
  const char* all = std::getenv("LC_ALL");
  const std::string saved_all = all ? all : "";
  unsetenv("LC_ALL");
  // The texts stay UTF-8 inside (code page 936); only the language of messages changes.
  setenv("LC_CTYPE", "C.UTF-8", 1);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.lang);
    setenv("LANG", c.lang, 1);
    // A month without source documents: the run says it found nothing, in the locale's language.
    const HostResult r = RunHost(
        Run(d, {"--queue",  "Q1",         "--company", "DEMO", "--user",   "ADMIN",
                "--db",     "DEMO",       "--option",  "1=1",  "--option", "2=19990101..19990131",
                "--option", "5=3",        "--option",  "11=0", "--option", "12=6101",
                "--option", "13=19990131"}),
        dir_);
    EXPECT_EQ(r.status, 0) << r.output << r.errors;
    EXPECT_THAT(Parse(r).value("resultText", ""), HasSubstr(c.want));
  }
  unsetenv("LANG");
  unsetenv("LC_CTYPE");
  if (all) setenv("LC_ALL", saved_all.c_str(), 1);
}

// The test validator holds the run inside its third document until the test has signalled it.
class StopTest : public OperationsTest {
 protected:
  // The host is started later and inherits these variables; SORV07_TEST_PAUSE_AT set to 3 is what
  // holds the run inside its third document.
  void SetUp() override {
    OperationsTest::SetUp();
    pause_ = dir_ / "pause";
    fs::create_directories(pause_);
    setenv("SORV07_TEST_NUMBERS", "NEXT", 1);
    setenv("SORV07_TEST_DB", "DEMO", 1);
    setenv("SORV07_TEST_PAUSE_AT", "3", 1);
    setenv("SORV07_TEST_PAUSE_DIR", pause_.c_str(), 1);
  }
  // Removing the variables keeps them from reaching hosts that later tests in the same process
  // start.
  void TearDown() override {
    for (const char* name : {"SORV07_TEST_NUMBERS", "SORV07_TEST_DB", "SORV07_TEST_PAUSE_AT",
                             "SORV07_TEST_PAUSE_DIR"}) {
      unsetenv(name);
    }
    OperationsTest::TearDown();
  }
  // Waits until the run is held inside its document.
  bool Paused(HostProcess& host) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!fs::exists(pause_ / "paused")) {
      if (!host.Running() || std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  // Directory shared with the held run: the paused file appears when the document is held, and the
  // test writes resume to let it go on.
  fs::path pause_;
};

// SIGTERM stops a real run with exit 143 (128 + 15), and SIGINT stops a preview with 130 (128 +
// 2); in both cases the held document is finished, and a follow-up run does the rest.
TEST_F(StopTest, ASignalledRunFinishesItsDocumentAndTheNextRunDoesTheRest) {
  struct Case {
    int signal;
    bool preview;
    int want_exit;
  };
  constexpr Case kCases[] = {{SIGTERM, false, 143}, {SIGINT, true, 130}};
  int n = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.preview ? "preview" : "run");
    // Files left by the previous case would make Paused report a hold at once.
    fs::remove(pause_ / "paused");
    fs::remove(pause_ / "resume");
    // Twenty documents leave work after the third, so stopping early is visible in the counts.
    const demo::DemoInstallation d = Demo("inst" + std::to_string(++n), 20);
    UseTestServer(d, "ValidatorS.Class1");
    // The ACRTA row count before the run measures how many documents the stopped run added.
    const int64_t before =
        demo::QueryInt(SqliteFile::Open(d.company_database).get(), "SELECT COUNT(*) FROM ACRTA");
    HostProcess host(
        Run(d, c.preview ? std::vector<std::string>{"--preview"} : std::vector<std::string>{}),
        dir_);
    ASSERT_TRUE(Paused(host)) << host.Output() << host.Errors();
    // The signal is sent before resume is written, so the host already has the request when the
    // held document completes.
    host.Signal(c.signal);
    std::ofstream(pause_ / "resume") << "go\n";
    EXPECT_EQ(host.Wait(), c.want_exit) << host.Output() << host.Errors();
    const json j = json::parse(host.Output(), nullptr, false);
    ASSERT_TRUE(j.is_object()) << host.Output() << host.Errors();
    EXPECT_EQ(j.value("status", ""), "stopped");
    EXPECT_THAT(j.value("resultText", ""),
                HasSubstr("Stopped on request (signal " + std::to_string(c.signal) + ") after "));
    ASSERT_TRUE(j["logFile"].is_string()) << host.Output();
    EXPECT_THAT(Slurp(j["logFile"].get<std::string>()), HasSubstr("Stopped on request"));
    EXPECT_THAT(ReceivableFaults(d.company_database), IsEmpty());
    const int64_t after =
        demo::QueryInt(SqliteFile::Open(d.company_database).get(), "SELECT COUNT(*) FROM ACRTA");
    // The document under way was finished; no further one was begun.
    EXPECT_EQ(after - before, c.preview ? 0 : 3);
    EXPECT_EQ(j.value("committed", 0), 3);

    // SetUp runs once for both cases, so the follow-up run must not pause, and the variable is
    // restored for the next case.
    unsetenv("SORV07_TEST_PAUSE_AT");
    const HostResult rest = RunHost(Run(d), dir_);
    setenv("SORV07_TEST_PAUSE_AT", "3", 1);
    EXPECT_EQ(rest.status, 0) << rest.output << rest.errors;
    EXPECT_THAT(ReceivableFaults(d.company_database), IsEmpty());
    // No open lines remain, so the follow-up run processed every document the stopped run left.
    EXPECT_EQ(demo::CountOpenWork(d.company_database).lines, 0);
  }
}

// The first SIGTERM asks for a stop after the held document, which is never resumed; SIGTERM is
// repeated every 20 ms for up to 30 seconds until the host exits with 128 + SIGTERM, writing no
// JSON summary and leaving no receivable faults.
TEST_F(StopTest, ASecondSignalEndsTheRunAtOnce) {
  const demo::DemoInstallation d = Demo("inst", 20);
  UseTestServer(d, "ValidatorS.Class1");
  HostProcess host(Run(d), dir_);
  ASSERT_TRUE(Paused(host)) << host.Output() << host.Errors();
  host.Signal(SIGTERM);
  // Nobody resumes the held document: only the second signal can end the run now.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (host.Running() && std::chrono::steady_clock::now() < deadline) {
    host.Signal(SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(host.Wait(), 128 + SIGTERM);
  EXPECT_THAT(host.Output(), IsEmpty()) << "the run went on to its end";
  EXPECT_THAT(ReceivableFaults(d.company_database), IsEmpty());
}

}  // namespace
}  // namespace tessary::e2e
