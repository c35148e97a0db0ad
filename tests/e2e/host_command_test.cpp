// tessary-batch refuses what it cannot run with a message that says what to fix and exit
// status 2, and never crashes on it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "demo/demo_company.h"
#include "host/run_params.h"
#include "host_process.h"
#include "temp_dir.h"

#if defined(__SANITIZE_ADDRESS__)
#define TESSARY_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESSARY_TEST_ASAN 1
#endif
#endif

namespace tessary::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class HostCommandTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    registry_ = demo::BuildDemoInstallation(dir_ / "inst", {.documents = 10})
                    .installation.registry_file.string();
  }
  HostResult RunWith(std::vector<std::string> args) {
    args.insert(args.begin(), {"run", "--registry", registry_});
    return RunHost(args, dir_);
  }

  std::string registry_;
};

TEST_F(HostCommandTest, ParametersNestedTooDeeplyAreRefused) {
  for (const size_t levels : {33u, 40000u}) {
    SCOPED_TRACE(levels);
    const HostResult r = RunWith({"--params", std::string(levels, '[') + std::string(levels, ']')});
    EXPECT_EQ(r.status, 2) << r.output << r.errors;
    EXPECT_THAT(r.errors, HasSubstr("nests arrays more than 32 levels deep"));
  }
}

TEST_F(HostCommandTest, OptionNumbersAreWholeNumbers) {
  for (const char* option : {"1x=1", "1.9=1"}) {
    SCOPED_TRACE(option);
    const HostResult r = RunWith(
        {"--queue", "Q", "--company", "DEMO", "--user", "U", "--db", "DEMO", "--option", option});
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_THAT(r.errors, HasSubstr("write it as N=VALUE with N a number from 1 to 15"));
  }
}

TEST_F(HostCommandTest, PasswordCommandsPrintTheirErrorsAndWriteNoFile) {
  const fs::path tmp = dir_ / "tmp";
  fs::create_directories(tmp);
  setenv("TMPDIR", tmp.c_str(), 1);
  const HostResult bad = RunHost({"password", "decode", "zz"}, dir_);
  EXPECT_EQ(bad.status, 2);
  EXPECT_THAT(bad.errors, HasSubstr("\"zz\" is not a stored password"));
  // A password the code page cannot hold would come back as another one.
  const HostResult encode = RunHost({"password", "encode", "pass\xE2\x98\x95"}, dir_);
  EXPECT_EQ(encode.status, 2);
  EXPECT_THAT(encode.errors, HasSubstr("holds 1 character that code page 936 cannot hold"));
  unsetenv("TMPDIR");
  EXPECT_TRUE(fs::is_empty(tmp));
  // What it can hold goes there and back.
  const HostResult good = RunHost({"password", "encode", "p\xC3\xA9"}, dir_);
  ASSERT_EQ(good.status, 0);
  const std::string stored = good.output.substr(0, good.output.find('\n'));
  EXPECT_EQ(RunHost({"password", "decode", stored}, dir_).output, "p\xC3\xA9\n");
}

// While it lives, processes started take a limit on the size of the files they write, as if the
// disk were full, and get an error instead of a signal when they reach it.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limited = saved_;
    limited.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limited);
    saved_signal_ = signal(SIGXFSZ, SIG_IGN);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, saved_signal_);
  }

 private:
  rlimit saved_{};
  sighandler_t saved_signal_ = SIG_DFL;
};

TEST_F(HostCommandTest, AFullDiskIsReportedAndLeavesNoTruncatedLog) {
  const demo::DemoInstallation demo =
      demo::BuildDemoInstallation(dir_ / "full", {.documents = 60, .lines_per_document = 5});
  const fs::path tmp = dir_ / "tmp";
  fs::create_directories(tmp);
  setenv("TMPDIR", tmp.c_str(), 1);
  int status = 0;
  std::string output;
  {
    std::unique_ptr<HostProcess> host;
    {
      const FileSizeLimit full(64 * 1024);
      host = std::make_unique<HostProcess>(
          std::vector<std::string>{"run", "--registry", demo.installation.registry_file.string(),
                                   "--params", host::VariantToJson(demo::RunParams())},
          dir_);
    }
    status = host->Wait();
    output = host->Output();
  }
  unsetenv("TMPDIR");
  // Rolled back documents and a log not written: the run did less than asked.
  ASSERT_EQ(status, 4) << output;
  // Documents whose commit failed are counted as rolled back, and the alert log says why.
  EXPECT_THAT(output, ::testing::Not(HasSubstr("RollBacks: 0 Records")));
  std::string alerts;
  for (const auto& e : fs::directory_iterator(demo.installation.server_dir / "Log")) {
    std::ifstream in(e.path());
    alerts.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  EXPECT_THAT(alerts, HasSubstr("could not be committed and was rolled back: "));
  // The log could not be written whole: the run says so and no cut-off file is shown.
  EXPECT_THAT(output, HasSubstr("Write To LogFile Error!!"));
  EXPECT_THAT(output, HasSubstr("Log file:    (none)"));
  // No cut-off log, neither in the log directory nor as the history's copy of it.
  for (const auto& e : fs::recursive_directory_iterator(demo.installation.log_dir)) {
    EXPECT_NE(e.path().extension(), ".htm") << e.path();
  }
}

TEST_F(HostCommandTest, AControlCharacterOrAnOverwideQueueIsRefusedBeforeAnythingIsWritten) {
  const demo::DemoInstallation demo = demo::BuildDemoInstallation(dir_ / "q", {.documents = 10});
  const auto run = [&](const Variant& params, const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = {"run", "--registry", demo.installation.registry_file.string(),
                                     "--params", host::VariantToJson(params)};
    args.insert(args.end(), more.begin(), more.end());
    return RunHost(args, dir_);
  };
  const auto with = [](int index, Variant value) {
    Variant params = demo::RunParams();
    params[index] = std::move(value);
    return params;
  };
  const auto with_option = [](int option, Variant value) {
    Variant params = demo::RunParams();
    params[3][option] = std::move(value);
    return params;
  };
  using namespace std::string_literals;
  struct Case {
    std::string name;
    Variant params;
    std::string message;
  };
  const Case cases[] = {
      {"NUL in the queue", with(0, "index.php\0x"s),
       "Invalid queue identifier: it holds the control character 0 at position 10"},
      {"queue wider than its column", with(0, std::string(100000, 'Q')),
       "Invalid queue identifier: it is 100000 bytes long; the queue column holds 40 at most"},
      {"NUL in a customer range", with_option(7, Variant::ArrayOf({"C001", "C0\0' --"s})),
       "Invalid job option 7: its value holds the control character 0 at position 3"},
  };
  const fs::path report = dir_ / "refused.jsonl";
  const auto count = [&](const char* table) {
    return demo::OpenDemoCompany(demo)->QueryInt(std::string("SELECT COUNT(*) FROM ") + table);
  };
  const int64_t documents = count("ACRTA"), lines = count("ACRTB"), pending = count("VLTPD");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HostResult r = run(c.params, {"--report", report.string()});
    EXPECT_THAT(r.output, HasSubstr("Result text: " + c.message)) << r.errors;
    EXPECT_THAT(r.output, HasSubstr("Log file:    (none)"));
    // No batch log, named from the queue or otherwise; the history keeps the run's report only.
    for (auto e = fs::recursive_directory_iterator(demo.installation.log_dir);
         e != fs::recursive_directory_iterator(); ++e) {
      EXPECT_TRUE(e->is_directory() ? e.depth() == 0
                                    : e.depth() == 1 && e->path().extension() == ".jsonl")
          << e->path();
    }
    EXPECT_EQ(count("ACRTA"), documents);
    EXPECT_EQ(count("ACRTB"), lines);
    EXPECT_EQ(count("VLTPD"), pending);
    // The run report says what was refused, and holds no document.
    const HostResult read = RunHost({"report", report.string()}, dir_);
    EXPECT_THAT(read.output, HasSubstr(c.message)) << read.errors;
    EXPECT_THAT(read.output, HasSubstr("Documents:   0 met"));
  }
  // The same run with a plain queue goes ahead.
  const HostResult r = run(demo::RunParams());
  EXPECT_THAT(r.output, HasSubstr("Result text: Commits: "));
  EXPECT_FALSE(fs::is_empty(demo.installation.log_dir));
  EXPECT_GT(count("ACRTA"), documents);
}

TEST_F(HostCommandTest, ARunReportIsNeverWrittenThroughASymbolicLink) {
  const fs::path victim = dir_ / "victim";
  std::ofstream(victim) << "keep";
  const fs::path link = dir_ / "report.jsonl";
  fs::create_symlink(victim, link);
  const HostResult r =
      RunWith({"--params", host::VariantToJson(demo::RunParams()), "--report", link.string()});
  EXPECT_EQ(r.status, 2) << r.output << r.errors;
  EXPECT_THAT(r.errors, HasSubstr("--report " + link.string() +
                                  ": that is a symbolic link, and a report is never written "
                                  "through one"));
  std::ifstream in(victim);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep");
  EXPECT_TRUE(fs::is_symlink(link));
}

// Writes a run report of documents records: a run record, then documents as written by a run,
// every seventh rolled back and every fifth skipped, then an end record.
void WriteLargeReport(const fs::path& file, int documents) {
  std::ofstream out(file, std::ios::binary);
  out << R"({"record":"run","format":1,"started":"2024-03-31T10:00:00+08:00","preview":false,)"
      << R"("program":"Sorv07","queue":"Q1","company":"DEMO","user":"ADMIN","database":"DEMO"})"
      << "\n";
  for (int seq = 1; seq <= documents; ++seq) {
    const std::string n = std::to_string(seq);
    out << R"({"record":"document","seq":)" << n
        << R"(,"source":{"kind":"delivery","type":"2301","number":"S)" << n
        << R"(","customer":"C003","currency":"NTD"},)";
    if (seq % 7 == 0) {
      out << R"("outcome":"rolledBack","error":"disk full at )" << n << R"("})";
    } else if (seq % 5 == 0) {
      out << R"("outcome":"skipped","reason":"otherCompanyRoute","reasonText":"its trade route )"
             R"(is invoiced by another company","detail":"route \"R04\" is invoiced by BRANCH"})";
    } else {
      out << R"("outcome":"committed","document":{"type":"6101","number":"2024033)" << n
          << R"(","customer":"C003","invoiceDate":"20240331","dueDates":["20240425","20240425",)"
             R"("20240410","20240530"],"lines":4,"amount":190646,"tax":9532,)"
             R"("localAmount":190646,"localTax":9532}})";
    }
    out << "\n";
  }
  out << R"({"record":"end","finished":"2024-03-31T10:05:00+08:00","resultCode":"E;-1; ",)"
      << R"("resultText":"done","error":null,"logFile":null})"
      << "\n";
}

TEST_F(HostCommandTest, TheReportCommandReadsALargeReportInLittleMemory) {
  // About 37 MB of records; read whole, they took five times that.
  constexpr int kDocuments = 100000;
  const fs::path file = dir_ / "large.jsonl";
  WriteLargeReport(file, kDocuments);
  const fs::path page = dir_ / "large.html";
  HostProcess host({"report", file.string(), "--html", page.string()}, dir_);
  ASSERT_EQ(host.Wait(), 0) << host.Errors();
  EXPECT_THAT(host.Output(), HasSubstr("Documents:   100000 met: 68572 committed, 14285 rolled "
                                       "back, 17143 skipped\n"));
  EXPECT_THAT(host.Output(), HasSubstr("  #99995 delivery 2301-S99995, customer C003: disk full "
                                       "at 99995\n"));
  EXPECT_GT(fs::file_size(page), fs::file_size(file) / 2);
#ifndef TESSARY_TEST_ASAN
  // The sanitizers' own bookkeeping takes memory of its own; elsewhere the host stays small.
  EXPECT_LT(host.MaxResidentKiB(), 64 * 1024) << "the report was held in memory";
#endif
}

TEST_F(HostCommandTest, TheReportCommandRefusesABadLineWithoutPrintingASummary) {
  const std::string run =
      R"({"record":"run","format":1,"started":"2024-03-31T10:00:00+08:00","queue":"Q1"})";
  const std::string doc =
      R"({"record":"document","seq":1,"source":{"currency":"NTD"},"outcome":"committed",)"
      R"("document":{"amount":100,"tax":5}})";
  struct Case {
    std::string name, text, error;
  };
  const Case cases[] = {
      {"100,000 [", run + "\n" + std::string(100000, '[') + "\n",
       ": line 2 nests arrays or objects more than 32 deep"},
      {"a tax as text", run + "\n" + doc + "\n" + doc.substr(0, doc.size() - 3) + "\"5\"}}\n",
       ": line 3 (document record): field \"document.tax\" is a text; it must be a number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir_ / "bad.jsonl";
    std::ofstream(file, std::ios::binary) << c.text;
    const fs::path page = dir_ / "bad.html";
    const HostResult r = RunHost({"report", file.string(), "--html", page.string()}, dir_);
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.errors, HasSubstr(file.string() + c.error));
    EXPECT_EQ(r.output, "") << "nothing of the summary is printed";
    EXPECT_FALSE(fs::exists(page));
  }
}

}  // namespace
}  // namespace tessary::e2e
