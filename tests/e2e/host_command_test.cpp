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

}  // namespace
}  // namespace tessary::e2e
