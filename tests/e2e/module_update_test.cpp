// The self-update of batch modules as an administrator meets it: a module published in FILELIST
// at a local HTTP server (or a file:// source) is fetched, unpacked and run by
// `run --program`; a failed update leaves the old module whole and refuses the run; the
// `update` command tells and applies.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "demo/demo_company.h"
#include "host/run_params.h"
#include "host_process.h"
#include "schema/sqlite_file.h"
#include "support/files.h"
#include "support/http_server.h"
#include "support/zip_file.h"
#include "temp_dir.h"

namespace tessary::e2e {
namespace {

namespace fs = std::filesystem;
using test_support::LocalHttpServer;
using test_support::ReadFileBytes;
using test_support::WriteFileBytes;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::string_view kPublishedMark = "\n# published version\n";
constexpr std::string_view kArchivePath = "/mods/updates/sorv07s.so.zip";

// Today's update log of the host: beside its executable.
fs::path HostUpdateLog() {
  char day[16];
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  std::strftime(day, sizeof day, "%Y%m%d", &tm);
  return HostExecutable().parent_path() / "Log" /
         ("Alert_VLDownLoadNewFileU_" + std::string(day) + ".log");
}

// A demo installation with updates switched on, the built module installed in its package
// directory as an old file, and a published version: the built module with a mark appended
// (which the loader ignores), zipped.
class ModuleUpdateTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    inst_ = demo::BuildDemoInstallation(dir_ / "inst", {.documents = 10}).installation;
    std::string registry = ReadFileBytes(inst_.registry_file);
    registry.replace(registry.find("\"GoAhead\"=\"0\""), 13, "\"GoAhead\"=\"1\"");
    WriteFileBytes(inst_.registry_file, registry);
    built_ = ReadFileBytes(HostExecutable().parent_path() / "Sorv07S.so");
    ASSERT_FALSE(built_.empty());
    published_ = built_ + std::string(kPublishedMark);
    archive_ = test_support::ZipBytes({{.name = "Sorv07S.so", .bytes = published_}});
    module_ = inst_.server_dir / "S_PKG" / "Sorv07S.so";
  }

  void InstallOldModule() {
    WriteFileBytes(module_, built_);
    const timespec old[2] = {{1577836800, 0}, {1577836800, 0}};  // 2020-01-01
    ASSERT_EQ(::utimensat(AT_FDCWD, module_.c_str(), old, 0), 0);
  }
  void Publish(std::string_view modify = "2024-05-01 10:00:00") {
    SqliteFile::Open(inst_.platform_database)
        .Run("INSERT INTO FILELIST (FILENAME, PATH, MODIFY) VALUES ('sorv07s.so', 'Updates', ?)",
             {std::string(modify)});
  }
  void ConfigureIni(std::string_view lines) {
    std::ofstream(inst_.ini_file, std::ios::app) << "\n" << lines << "\n";
  }
  // The update source of TessaryS.ini, replacing an earlier one.
  void UseUpdateSource(const std::string& source) {
    const std::string ini = ReadFileBytes(inst_.ini_file);
    WriteFileBytes(inst_.ini_file, ini.substr(0, ini.find("\n[Upgrader]")));
    ConfigureIni("[Upgrader]\nUpdateSource=" + source);
  }

  HostResult RunProgram() {
    return RunHost({"run", "--registry", inst_.registry_file.string(), "--program", "Sorv07",
                    "--params", host::VariantToJson(demo::RunParams()), "--json"},
                   dir_);
  }
  HostResult Update(std::vector<std::string> args) {
    args.insert(args.begin(), {"update", "--registry", inst_.registry_file.string()});
    return RunHost(args, dir_);
  }
  // The run wrote documents through the module it loaded.
  static void ExpectTheJobRan(const HostResult& r) {
    ASSERT_EQ(r.status, 0) << r.output << r.errors;
    const nlohmann::json j = nlohmann::json::parse(r.output);
    EXPECT_TRUE(j["error"].is_null()) << r.output;
    EXPECT_THAT(j["resultText"].get<std::string>(), HasSubstr("Commits: "));
    EXPECT_THAT(j["resultText"].get<std::string>(), Not(HasSubstr("Commits: 0 ")));
  }

  Installation inst_;
  std::string built_, published_, archive_;
  fs::path module_;
};

TEST_F(ModuleUpdateTest, ANewerPublishedModuleIsFetchedUnpackedAndRunAndASecondRunFetchesNothing) {
  LocalHttpServer server;
  server.Serve(std::string(kArchivePath), archive_);
  UseUpdateSource(server.Url("/mods"));
  InstallOldModule();
  Publish();

  ExpectTheJobRan(RunProgram());
  EXPECT_EQ(server.Requests(std::string(kArchivePath)), 1);
  EXPECT_EQ(ReadFileBytes(module_), published_);
  EXPECT_EQ(fs::status(module_).permissions() & fs::perms::others_write, fs::perms::none);

  const HostResult again = RunProgram();
  ASSERT_EQ(again.status, 0) << again.errors;
  EXPECT_EQ(server.Requests(std::string(kArchivePath)), 1);
}

TEST_F(ModuleUpdateTest, AModuleMissingEverywhereButPublishedIsFetchedIntoThePackageDirectory) {
  LocalHttpServer server;
  server.Serve(std::string(kArchivePath), archive_);
  ConfigureIni("[WorkDLLPath]\n1=modules\n2=S_PKG");
  UseUpdateSource(server.Url("/mods/"));
  Publish();

  ExpectTheJobRan(RunProgram());
  EXPECT_EQ(ReadFileBytes(module_), published_);
  EXPECT_FALSE(fs::exists(inst_.server_dir / "modules"));
}

TEST_F(ModuleUpdateTest, AFileSourceServesAsWell) {
  WriteFileBytes(dir_ / "pub" / "Updates" / "sorv07s.so.zip", archive_);
  UseUpdateSource("file://" + (dir_ / "pub").string());
  InstallOldModule();
  Publish("20240501100000");
  ExpectTheJobRan(RunProgram());
  EXPECT_EQ(ReadFileBytes(module_), published_);
}

TEST_F(ModuleUpdateTest, AFailedDownloadLeavesTheOldModuleAndRefusesTheRunWithTheReason) {
  LocalHttpServer server;  // serves nothing: 404
  const test_support::RefusingPort refusing;
  struct Case {
    std::string source, why;
  };
  const Case kCases[] = {
      {server.Url("/mods"), "404"},
      {refusing.Url("/mods"), "connect"},
  };
  InstallOldModule();
  Publish();
  const auto modified = fs::last_write_time(module_);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.source);
    UseUpdateSource(c.source);

    const HostResult r = RunProgram();
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_THAT(r.errors, HasSubstr("the batch module Sorv07S.so is not run: its update failed: "
                                    "DownLoad new file["));
    EXPECT_THAT(r.errors, HasSubstr(c.why));
    EXPECT_THAT(r.errors, HasSubstr("update log: " + HostUpdateLog().string()));
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(ReadFileBytes(module_), built_);
    EXPECT_EQ(fs::last_write_time(module_), modified);
    EXPECT_EQ(std::distance(fs::directory_iterator(module_.parent_path()), {}), 1);

    std::string logged;
    std::istringstream log(ReadFileBytes(HostUpdateLog()));
    for (std::string line; std::getline(log, line);) {
      if (line.find(inst_.server_dir.string()) != std::string::npos) logged = line;
    }
    EXPECT_THAT(logged, HasSubstr("DownLoad new file["));
    EXPECT_THAT(logged, HasSubstr(c.why));
  }
}

TEST_F(ModuleUpdateTest, UpdateTellsAndAppliesAndExitsWithOneWhenAnUpdateFails) {
  LocalHttpServer server;
  server.Serve(std::string(kArchivePath), archive_);
  UseUpdateSource(server.Url("/mods"));
  InstallOldModule();
  WriteFileBytes(inst_.server_dir / "S_PKG" / "OtherS.so", "another module");

  HostResult r = Update({"--check"});
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_THAT(r.output, HasSubstr("Updates on this machine: on"));
  EXPECT_THAT(r.output, HasSubstr(module_.string() + ": not published"));
  EXPECT_THAT(r.output, HasSubstr("OtherS.so: not published"));

  Publish();
  r = Update({"--check"});
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_THAT(r.output, HasSubstr(module_.string() +
                                  ": a newer version is published (2024-05-01 10:00:00, archive "
                                  "updates\\sorv07s.so.zip)"));
  EXPECT_EQ(ReadFileBytes(module_), built_);
  EXPECT_EQ(server.Requests(std::string(kArchivePath)), 0);

  r = Update({"--apply", "sorv07s.so"});
  EXPECT_EQ(r.status, 0) << r.output << r.errors;
  EXPECT_THAT(r.output, HasSubstr(module_.string() + ": updated to the version of 2024-05-01"));
  EXPECT_EQ(ReadFileBytes(module_), published_);

  r = Update({"--check", "Sorv07S.so"});
  EXPECT_THAT(r.output, HasSubstr(module_.string() + ": current (published: 2024-05-01 10:00:00)"));

  SqliteFile::Open(inst_.platform_database)
      .Run("UPDATE FILELIST SET MODIFY = '2099-01-01 00:00:00', PATH = 'gone'");
  r = Update({"--apply"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.output, HasSubstr(module_.string() + ": update failed: DownLoad new file["));
  EXPECT_THAT(r.output, HasSubstr("404"));
  EXPECT_EQ(ReadFileBytes(module_), published_);

  // Switched off, updates are told but not applied.
  std::string registry = ReadFileBytes(inst_.registry_file);
  registry.replace(registry.find("\"GoAhead\"=\"1\""), 13, "\"GoAhead\"=\"0\"");
  WriteFileBytes(inst_.registry_file, registry);
  r = Update({"--apply"});
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.errors, HasSubstr("updates are switched off on this machine"));
  EXPECT_EQ(Update({"--check"}).status, 0);
  EXPECT_NE(Update({}).status, 0);
}

}  // namespace
}  // namespace tessary::e2e
