// The progress window of a run as a user sees it on a terminal, in the languages of an
// installation, and what a run does when the window cannot be made or shown.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>

#include "demo/demo_company.h"
#include "demo/sqlite_statement.h"
#include "host/run_params.h"
#include "host_terminal.h"
#include "schema/sqlite_file.h"
#include "temp_dir.h"

namespace tessary::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

constexpr int kDocuments = 40;

class ProgressWindowTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    inst_ = demo::BuildDemoInstallation(dir_ / "inst", {.documents = kDocuments});
    server_ = inst_.installation.server_dir;  // also the client folder
    params_ = host::VariantToJson(demo::RunParams());
  }

  // The client configuration: the progress window's interface code page.
  void SetClientCodePage(std::string_view code_page) {
    std::ofstream(server_ / "TessaryC.ini") << "[CodePage]\nUICodePage=" << code_page << "\n";
  }

  std::vector<std::string> RunArgs(const fs::path& module = {}) const {
    std::vector<std::string> args = {
        "run",      "--registry", inst_.installation.registry_file.string(),
        "--params", params_,      "--json"};
    if (!module.empty()) args.insert(args.end(), {"--module", module.string()});
    return args;
  }

  int64_t Invoices() const {
    return demo::QueryInt(SqliteFile::Open(inst_.company_database).get(),
                          "SELECT COUNT(*) FROM ACRTA WHERE TA003 = '20240331'");
  }

  // True when the line ends with a full bar and "N/N": every candidate was counted.
  static bool Finished(const std::string& line) {
    static const std::regex kFull(R"(#\] ([0-9,]+)/\1( |$))");
    return std::regex_search(line, kFull);
  }

  demo::DemoInstallation inst_;
  fs::path server_;
  std::string params_;
};

TEST_F(ProgressWindowTest, TheTerminalShowsTheTextsOfTheInstallationsLanguage) {
  struct Case {
    const char* why;
    std::string_view code_page;
    std::vector<std::string_view> remove;  // language folders taken away
    std::string_view caption, label;
  };
  const Case cases[] = {
      {"simplified packages", "936", {}, "批处理进度显示", "批处理处理进度-[Q0000001]"},
      {"traditional packages", "950", {}, "批處理進度顯示", "批處理處理進度-[Q0000001]"},
      // No CHT package: the built-in texts, the label converted to Big5 and drawn as Big5,
      // the window caption left to the system (GB).
      {"no traditional packages", "950", {"CHT"}, "批处理进度显示", "批處理處理進度-[Q0000001]"},
      {"English", "437", {}, "Batch Progress", "Batch processing progress-[Q0000001]"},
      {"no packages", "936", {"CHS", "CHT", "ENG"}, "批处理进度显示", "批处理处理进度-[Q0000001]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    SetUp();  // a fresh installation for every case
    SetClientCodePage(c.code_page);
    for (std::string_view language : c.remove) fs::remove_all(server_ / "MultiLanguage" / language);

    const HostResult r = RunHostOnTerminal(RunArgs(), dir_);
    ASSERT_EQ(r.status, 0) << r.output << r.errors;
    const nlohmann::json j = nlohmann::json::parse(r.output);
    EXPECT_THAT(j["resultText"].get<std::string>(),
                HasSubstr("Commits: " + std::to_string(inst_.seeded.open_documents) +
                          " Records, RollBacks: 0 Records"));
    const std::string line = LastTerminalLine(r.errors);
    EXPECT_THAT(line, StartsWith(std::string(c.caption) + "  " + std::string(c.label) + " [###"));
    EXPECT_TRUE(Finished(line)) << line;
    EXPECT_EQ(line.find('?'), std::string::npos) << line;
  }
}

// The system code page of the hosts the test starts, for as long as it lives.
class SystemCodePageOfHosts {
 public:
  explicit SystemCodePageOfHosts(const char* code_page) {
    if (const char* old = std::getenv("TESSARY_CODEPAGE")) old_ = old;
    setenv("TESSARY_CODEPAGE", code_page, 1);
  }
  ~SystemCodePageOfHosts() {
    if (old_) {
      setenv("TESSARY_CODEPAGE", old_->c_str(), 1);
    } else {
      unsetenv("TESSARY_CODEPAGE");
    }
  }
  SystemCodePageOfHosts(const SystemCodePageOfHosts&) = delete;
  SystemCodePageOfHosts& operator=(const SystemCodePageOfHosts&) = delete;

 private:
  std::optional<std::string> old_;
};

TEST_F(ProgressWindowTest, OnABig5SystemTheTextsReadAsThePackagesSay) {
  const SystemCodePageOfHosts big5_system("950");
  struct Case {
    const char* why;
    std::string_view code_page;
    std::vector<std::string_view> remove;  // language folders taken away
    bool library;                          // the conversion library beside the host
    std::string_view caption, label;
  };
  const Case cases[] = {
      {"traditional packages", "950", {}, true, "批處理進度顯示", "批處理處理進度-[Q0000001]"},
      {"no traditional packages",
       "950",
       {"CHT"},
       true,
       "批處理進度顯示",
       "批處理處理進度-[Q0000001]"},
      // A GB interface on a Big5 system: the caption is converted for the system, the label
      // stays simplified and is drawn as GB.
      {"simplified packages", "936", {}, true, "批處理進度顯示", "批处理处理进度-[Q0000001]"},
      {"no simplified packages",
       "936",
       {"CHS"},
       true,
       "批處理進度顯示",
       "批处理处理进度-[Q0000001]"},
      // English converts nothing, so it needs no conversion library.
      {"English", "437", {}, false, "Batch Progress", "Batch processing progress-[Q0000001]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    SetUp();  // a fresh installation for every case
    SetClientCodePage(c.code_page);
    for (std::string_view language : c.remove) fs::remove_all(server_ / "MultiLanguage" / language);
    // Without the library: the host and the plug-in alone in a directory.
    const fs::path lonely = dir_ / "bin";
    if (!c.library) {
      fs::create_directories(lonely);
      fs::copy_file(HostExecutable(), lonely / "tessary-batch");
      fs::copy_file(HostExecutable().parent_path() / "Sorv07S.so", lonely / "Sorv07S.so");
    }
    const HostResult r = c.library ? RunHostOnTerminal(RunArgs(), dir_)
                                   : RunHostOnTerminal(RunArgs(lonely / "Sorv07S.so"), dir_, 120,
                                                       lonely / "tessary-batch");
    ASSERT_EQ(r.status, 0) << r.output << r.errors;
    const nlohmann::json j = nlohmann::json::parse(r.output);
    EXPECT_THAT(j["resultText"].get<std::string>(),
                AllOf(HasSubstr("Commits: " + std::to_string(inst_.seeded.open_documents) +
                                " Records, RollBacks: 0 Records"),
                      Not(HasSubstr("Load Library"))));
    const std::string line = LastTerminalLine(r.errors);
    EXPECT_THAT(line, StartsWith(std::string(c.caption) + "  " + std::string(c.label) + " [###"));
    EXPECT_TRUE(Finished(line)) << line;
    EXPECT_EQ(line.find('?'), std::string::npos) << line;
  }
}

TEST_F(ProgressWindowTest, TheLineIsRedrawnAFewTimesASecondNotPerRecordAndFitsTheTerminal) {
  const auto start = std::chrono::steady_clock::now();
  const HostResult r = RunHostOnTerminal(RunArgs(), dir_, 60);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(r.status, 0) << r.output << r.errors;
  // The first drawing, at most one per 200 ms, and the last one when the window goes.
  const auto draws = std::count(r.errors.begin(), r.errors.end(), '\r') - 1;  // one line end
  EXPECT_GE(draws, 2);
  EXPECT_LE(draws, 2 + static_cast<long>(seconds / 0.2) + 1) << r.errors;
  EXPECT_LT(draws, inst_.seeded.open_documents);
  // The line fits the 60 columns; the Chinese characters (three bytes) take two columns each.
  const std::string line = LastTerminalLine(r.errors);
  int columns = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    if (c < 0x80) {
      ++columns;
    } else if (c >= 0xE0 && c < 0xF0) {
      columns += 2;
      i += 2;
    }
  }
  EXPECT_LT(columns, 60) << line;
  EXPECT_TRUE(Finished(line)) << line;
}

TEST_F(ProgressWindowTest, WithoutATerminalNothingIsDrawn) {
  SetClientCodePage("950");
  const HostResult r = RunHost(RunArgs(), dir_);
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_THAT(r.errors, IsEmpty());
  EXPECT_EQ(Invoices(), inst_.seeded.open_documents);
}

TEST_F(ProgressWindowTest, APackageThatDoesNotParseEndsTheRunAndTheResultSaysWhy) {
  std::ofstream(server_ / "MultiLanguage" / "CHS" / "TfrmStatus.Lng")
      << "<TfrmStatus><CaptionB Msg=\"x\"></TfrmStatus>";
  const HostResult r = RunHost(RunArgs(), dir_);
  EXPECT_EQ(r.status, 1) << r.output << r.errors;
  const nlohmann::json j = nlohmann::json::parse(r.output);
  EXPECT_THAT(j["error"].get<std::string>(), HasSubstr("TfrmStatus.Lng"));
  EXPECT_THAT(j["resultText"].get<std::string>(),
              AllOf(HasSubstr("cannot parse"), HasSubstr("TfrmStatus.Lng"),
                    HasSubstr("Commits: 0 Records, RollBacks: 0 Records")));
  EXPECT_EQ(Invoices(), 0);
  // The batch log says it too.
  ASSERT_TRUE(j["logFile"].is_string());
  std::ifstream log(j["logFile"].get<std::string>());
  EXPECT_THAT(std::string(std::istreambuf_iterator<char>(log), {}), HasSubstr("TfrmStatus.Lng"));
}

TEST_F(ProgressWindowTest, AConversionLibraryThatCannotBeFoundIsNamedAndTheRunGoesOn) {
  // The host and the plug-in alone in a directory without the conversion library.
  const fs::path lonely = dir_ / "bin";
  fs::create_directories(lonely);
  fs::copy_file(HostExecutable(), lonely / "tessary-batch");
  fs::copy_file(HostExecutable().parent_path() / "Sorv07S.so", lonely / "Sorv07S.so");
  SetClientCodePage("950");
  const HostResult r =
      RunHostOnTerminal(RunArgs(lonely / "Sorv07S.so"), dir_, 120, lonely / "tessary-batch");
  ASSERT_EQ(r.status, 0) << r.output << r.errors;
  const nlohmann::json j = nlohmann::json::parse(r.output);
  EXPECT_TRUE(j["error"].is_null());
  EXPECT_THAT(j["resultText"].get<std::string>(),
              AllOf(StartsWith("Load Library Vllanguage.so Error! ("),
                    HasSubstr((lonely / "Vllanguage.so").string() + " (missing)"),
                    HasSubstr("server/S_PKG/Vllanguage.so (missing)"),  // the module directory
                    HasSubstr("cannot open shared object file"),
                    HasSubstr("Commits: " + std::to_string(inst_.seeded.open_documents))));
  EXPECT_EQ(Invoices(), inst_.seeded.open_documents);
  EXPECT_THAT(r.errors, Not(HasSubstr("[#")));  // no window, nothing drawn
}

}  // namespace
}  // namespace tessary::e2e
