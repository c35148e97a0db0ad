// The PostgreSQL driver's own log: a driver entry that turns it on for every connection (as
// Debian's "PostgreSQL Unicode" does with CommLog=1) leaves no file from a run, unless the
// installation asks for the log itself.

#include <gmock/gmock.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "job_fixture.h"

namespace tessary::jobtest {
namespace {

namespace fs = std::filesystem;

// The library of the system's "PostgreSQL Unicode" entry, as unixODBC's driver list names it.
std::string SystemDriverLibrary() {
  std::ifstream in("/etc/odbcinst.ini");
  bool in_entry = false;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with("[")) {
      in_entry = line == "[PostgreSQL Unicode]";
    } else if (in_entry && line.starts_with("Driver=")) {
      return line.substr(7);
    }
  }
  return "psqlodbcw.so";
}

class JobDriverLog : public JobTest {
 protected:
  void TearDown() override {
    unsetenv("ODBCSYSINI");
    JobTest::TearDown();
  }
};

INSTANTIATE_TEST_SUITE_P(Server, JobDriverLog, ::testing::Values(Engine::kPostgres),
                         EngineTestName);

TEST_P(JobDriverLog, ADriverEntryThatLogsEveryConnectionLeavesNoFileUnlessTheInstallationAsks) {
  // The runs read a driver list of the test's own: the system's entry with its log on, in a
  // directory of the test.
  const fs::path odbc = inst_.directory / "odbc";
  const fs::path logs = inst_.directory / "driver-logs";
  fs::create_directories(odbc);
  fs::create_directories(logs);
  std::ofstream(odbc / "odbcinst.ini")
      << "[PostgreSQL Unicode]\nDescription=PostgreSQL ODBC driver (Unicode version)\nDriver="
      << SystemDriverLibrary() << "\nCommLog=1\nDebug=1\nLogdir=" << logs.string() << "\n";
  setenv("ODBCSYSINI", odbc.c_str(), 1);
  // The installation reaches PostgreSQL through libpq; the driver serves it when chosen.
  std::ofstream(inst_.registry_file, std::ios::app)
      << "\n[HKEY_CLASSES_ROOT\\SQLOLEDB.1]\n\"Engine\"=\"odbc\"\n\"Driver\"=\"PostgreSQL "
         "Unicode\"\n";
  Sql("UPDATE CMSMQ SET MQ015='Y' WHERE MQ001='AR01'");  // the manager connects too
  AddDelivery(Source{.number = "20240301001"});
  AddDelivery(Source{.number = "20240302001"});

  struct Case {
    std::string options;  // the registry's "Options" of the provider
    bool logs;            // the driver writes its log files
  };
  const Case kCases[] = {{"", false}, {"CommLog=1", true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE("Options: " + c.options);
    ClearInvoices();
    Sql("DELETE FROM VLTPD");
    if (!c.options.empty()) {
      std::ofstream(inst_.registry_file, std::ios::app)
          << "\n[HKEY_CLASSES_ROOT\\SQLOLEDB.1]\n\"Options\"=\"" << c.options << "\"\n";
    }
    const RunResult r = Run();
    EXPECT_EQ(r.text, Summary(2, 0));
    EXPECT_EQ(Value("SELECT COUNT(*) FROM ACRTA WHERE TA025 = 'Y'"), "2");
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(logs)) {
      files.push_back(entry.path().filename().string());
    }
    if (c.logs) {
      EXPECT_THAT(files, ::testing::Contains(::testing::StartsWith("psqlodbc_")))
          << "the driver list of the test does not reach the driver";
    } else {
      EXPECT_THAT(files, ::testing::IsEmpty());
    }
  }
}

}  // namespace
}  // namespace tessary::jobtest
