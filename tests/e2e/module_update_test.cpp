// The self-update of batch modules as an administrator meets it: a module published in FILELIST
// at a local HTTP server (or a file:// source) is fetched, unpacked and run by
// `run --program`; a failed update leaves the old module whole and refuses the run; the
// `update` command tells and applies.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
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

// Appended to the built module to make the published version, so a byte comparison tells which of
// the two module_ holds.
constexpr std::string_view kPublishedMark = "\n# published version\n";
// The request the host is expected to make for the FILELIST row Publish inserts, under a source of
// "/mods": its PATH and FILENAME in lower case, with ".zip" appended.
constexpr std::string_view kArchivePath = "/mods/updates/sorv07s.so.zip";

// Today's update log of the host: beside its executable.
fs::path HostUpdateLog() {
  char day[16];
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  // The local date as YYYYMMDD, e.g. 20240501, names the file
  // Alert_VLDownLoadNewFileU_20240501.log; the 16-byte buffer holds the eight digits and the
  // terminator.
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
    // 13 is the length of "GoAhead"="0" with its quotes; if that text is missing, find gives npos
    // and replace throws std::out_of_range, failing the setup.
    registry.replace(registry.find("\"GoAhead\"=\"0\""), 13, "\"GoAhead\"=\"1\"");
    WriteFileBytes(inst_.registry_file, registry);
    // The module of this build, read from beside the host executable; the tests compare against
    // these bytes.
    built_ = ReadFileBytes(HostExecutable().parent_path() / "Sorv07S.so");
    ASSERT_FALSE(built_.empty());
    published_ = built_ + std::string(kPublishedMark);
    // The entry keeps the module's mixed-case name while the archive path on the server is in
    // lower case.
    archive_ = test_support::ZipBytes({{.name = "Sorv07S.so", .bytes = published_}});
    module_ = inst_.server_dir / "S_PKG" / "Sorv07S.so";
  }

  // Puts the built bytes in place with a modification time older than any stamp Publish gives, so
  // the published version counts as newer.
  void InstallOldModule() {
    WriteFileBytes(module_, built_);
    const timespec old[2] = {{1577836800, 0}, {1577836800, 0}};  // 2020-01-01
    ASSERT_EQ(::utimensat(AT_FDCWD, module_.c_str(), old, 0), 0);
  }
  void Publish(std::string_view modify = "2024-05-01 10:00:00") {
    // Each call adds a row; tests that change the stamp later update every row at once.
    SqliteFile::Open(inst_.platform_database)
        .Run("INSERT INTO FILELIST (FILENAME, PATH, MODIFY) VALUES ('sorv07s.so', 'Updates', ?)",
             {std::string(modify)});
  }
  void ConfigureIni(std::string_view lines) {
    // The leading line end keeps the first added line off an unterminated last line of the file.
    std::ofstream(inst_.ini_file, std::ios::app) << "\n" << lines << "\n";
  }
  // The update source of TessaryS.ini and further settings of its section, replacing earlier
  // ones.
  void UseUpdateSource(const std::string& source, const std::string& settings = "") {
    const std::string ini = ReadFileBytes(inst_.ini_file);
    // Everything from the first [Upgrader] header on is cut, so sections added after it are lost,
    // which is why the module-path test adds [WorkDLLPath] before choosing the source. Without
    // such a header find gives npos and the whole file is kept.
    WriteFileBytes(inst_.ini_file, ini.substr(0, ini.find("\n[Upgrader]")));
    ConfigureIni("[Upgrader]\nUpdateSource=" + source + "\n" + settings);
  }
  // Lines of the host's update log holding marker, without their stamps.
  static std::vector<std::string> LogLines(std::string_view marker) {
    std::vector<std::string> lines;
    std::istringstream log(ReadFileBytes(HostUpdateLog()));
    for (std::string line; std::getline(log, line);) {
      if (line.find(marker) == std::string::npos) continue;
      // Lines written with CRLF lose the carriage return so matches on a line's end work.
      if (line.ends_with('\r')) line.pop_back();
      // The stamp ends at the first "] "; in a line such as "... ] Updated file[X] to ..." the
      // later "] " stays in the kept text.
      lines.push_back(line.substr(line.find("] ") + 2));
    }
    return lines;
  }
  // The run was refused before the module ran, the old module whole and alone in its directory.
  void ExpectRefused(const HostResult& r, std::string_view why) {
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_THAT(r.errors, HasSubstr("the batch module Sorv07S.so is not run: its update failed: "));
    EXPECT_THAT(r.errors, HasSubstr(why));
    EXPECT_EQ(r.output, "");
    EXPECT_TRUE(ModuleIs(built_)) << "the module was replaced";
    // Only the module remains: no archive or half-written file is left beside it.
    EXPECT_EQ(Names(module_.parent_path()), std::vector<std::string>{"Sorv07S.so"});
  }
  // The module file holds bytes (compared without printing megabytes of a module on failure).
  bool ModuleIs(const std::string& bytes) const { return ReadFileBytes(module_) == bytes; }
  // Sorted, since directory_iterator gives no order, so results compare to fixed lists.
  static std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  HostResult RunProgram() {
    // --json makes the result one JSON object that ExpectTheJobRan parses; the program Sorv07 is
    // the one that needs the module Sorv07S.so.
    return RunHost({"run", "--registry", inst_.registry_file.string(), "--program", "Sorv07",
                    "--params", host::VariantToJson(demo::RunParams()), "--json"},
                   dir_);
  }
  HostResult Update(std::vector<std::string> args) {
    // The list arrives by value, so the command and registry are put in front of a copy.
    args.insert(args.begin(), {"update", "--registry", inst_.registry_file.string()});
    return RunHost(args, dir_);
  }
  // The run wrote documents through the module it loaded.
  static void ExpectTheJobRan(const HostResult& r) {
    ASSERT_EQ(r.status, 0) << r.output << r.errors;
    const nlohmann::json j = nlohmann::json::parse(r.output);
    EXPECT_TRUE(j["error"].is_null()) << r.output;
    EXPECT_THAT(j["resultText"].get<std::string>(), HasSubstr("Commits: "));
    // A nonzero commit count shows documents went through the loaded module, not only that the run
    // ended well.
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
  // A directory planted at the name every update once shared in the temporary directory blocks
  // nothing: the archive is kept in a file of its own beside the module, then removed.
  fs::create_directories(dir_ / "tmp" / "Sorv07S.so.zip");
  // TMPDIR points the host's temporary directory at the one holding the planted directory, and is
  // unset at once so later runs use the default.
  setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
  const HostResult first = RunProgram();
  unsetenv("TMPDIR");

  ExpectTheJobRan(first);
  EXPECT_EQ(server.Requests(std::string(kArchivePath)), 1);
  EXPECT_EQ(ReadFileBytes(module_), published_);
  EXPECT_EQ(fs::status(module_).permissions() & fs::perms::others_write, fs::perms::none);
  EXPECT_EQ(Names(module_.parent_path()), std::vector<std::string>{"Sorv07S.so"});
  // The planted directory is still there and nothing else was left in the temporary directory.
  EXPECT_EQ(Names(dir_ / "tmp"), std::vector<std::string>{"Sorv07S.so.zip"});
  // The log line says the archive went unverified, since the ini has no TrustedKey.
  EXPECT_THAT(LogLines(module_.string()),
              testing::ElementsAre("Updated file[" + module_.string() +
                                   "] to the version of 2024-05-01 10:00:00 (unverified: no "
                                   "TrustedKey in section [Upgrader] of TessaryS.ini)"));

  const HostResult again = RunProgram();
  ASSERT_EQ(again.status, 0) << again.errors;
  // The second run finds the module current and makes no further request.
  EXPECT_EQ(server.Requests(std::string(kArchivePath)), 1);
}

TEST_F(ModuleUpdateTest, AModuleMissingEverywhereButPublishedIsFetchedIntoThePackageDirectory) {
  LocalHttpServer server;
  server.Serve(std::string(kArchivePath), archive_);
  // Appended before UseUpdateSource, which cuts from [Upgrader] on; the module is missing from
  // both listed directories.
  ConfigureIni("[WorkDLLPath]\n1=modules\n2=S_PKG");
  // A trailing slash on the source still leads to the same request path, kArchivePath.
  UseUpdateSource(server.Url("/mods/"));
  Publish();

  ExpectTheJobRan(RunProgram());
  EXPECT_EQ(ReadFileBytes(module_), published_);
  // The module lands in S_PKG, not in the first directory of [WorkDLLPath], which is never
  // created.
  EXPECT_FALSE(fs::exists(inst_.server_dir / "modules"));
}

TEST_F(ModuleUpdateTest, AFileSourceServesAsWell) {
  // For a file source the archive is looked up under PATH with its case kept, Updates, and the
  // file name in lower case.
  WriteFileBytes(dir_ / "pub" / "Updates" / "sorv07s.so.zip", archive_);
  UseUpdateSource("file://" + (dir_ / "pub").string());
  InstallOldModule();
  // A stamp without separators is read as well.
  Publish("20240501100000");
  ExpectTheJobRan(RunProgram());
  EXPECT_EQ(ReadFileBytes(module_), published_);
}

TEST_F(ModuleUpdateTest, AFailedDownloadLeavesTheOldModuleAndRefusesTheRunWithTheReason) {
  LocalHttpServer server;  // serves nothing: 404
  // A port that refuses connections gives a connect error instead of an HTTP status.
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
  // Taken to show that the failed update did not even rewrite the old file.
  const auto modified = fs::last_write_time(module_);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.source);
    UseUpdateSource(c.source);

    const HostResult r = RunProgram();
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_THAT(r.errors, HasSubstr("the batch module Sorv07S.so is not run: its update failed: "
                                    "DownLoad new file[" +
                                    module_.string() + "] failed."));
    EXPECT_THAT(r.errors, HasSubstr(c.why));
    EXPECT_THAT(r.errors, HasSubstr("update log: " + HostUpdateLog().string()));
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(ReadFileBytes(module_), built_);
    EXPECT_EQ(fs::last_write_time(module_), modified);
    // The package directory holds one entry, the old module.
    EXPECT_EQ(std::distance(fs::directory_iterator(module_.parent_path()), {}), 1);

    std::string logged;
    std::istringstream log(ReadFileBytes(HostUpdateLog()));
    // The last log line naming the server directory is the failure entry to check.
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
  // A second module without a FILELIST row shows that --check also reports modules that are not
  // published.
  WriteFileBytes(inst_.server_dir / "S_PKG" / "OtherS.so", "another module");

  HostResult r = Update({"--check"});
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_THAT(r.output, HasSubstr("Updates on this machine: on"));
  EXPECT_THAT(r.output, HasSubstr(module_.string() + ": not published"));
  EXPECT_THAT(r.output, HasSubstr("OtherS.so: not published"));

  Publish();
  // Once published, --check tells of the newer version but fetches nothing and leaves the module
  // as it was.
  r = Update({"--check"});
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_THAT(r.output, HasSubstr(module_.string() +
                                  ": a newer version is published (2024-05-01 10:00:00, archive "
                                  "updates\\sorv07s.so.zip)"));
  EXPECT_EQ(ReadFileBytes(module_), built_);
  EXPECT_EQ(server.Requests(std::string(kArchivePath)), 0);

  // The name is given in lower case yet applies to Sorv07S.so.
  r = Update({"--apply", "sorv07s.so"});
  EXPECT_EQ(r.status, 0) << r.output << r.errors;
  EXPECT_THAT(r.output, HasSubstr("Archives applied: any archive, unverified (recommended: set "
                                  "TrustedKey in section [Upgrader] of " +
                                  inst_.ini_file.string()));
  EXPECT_THAT(r.output, HasSubstr(module_.string() +
                                  ": updated to the version of 2024-05-01 10:00:00 (unverified)"));
  EXPECT_EQ(ReadFileBytes(module_), published_);

  r = Update({"--check", "Sorv07S.so"});
  EXPECT_THAT(r.output, HasSubstr(module_.string() + ": current (published: 2024-05-01 10:00:00)"));

  // A stamp newer than the installed one and a PATH nothing is served under: apply tries, gets
  // 404, exits with 1 and keeps the module as published.
  SqliteFile::Open(inst_.platform_database)
      .Run("UPDATE FILELIST SET MODIFY = '2099-01-01 00:00:00', PATH = 'gone'");
  r = Update({"--apply"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.output, HasSubstr(module_.string() + ": update failed: DownLoad new file["));
  EXPECT_THAT(r.output, HasSubstr("404"));
  EXPECT_EQ(ReadFileBytes(module_), published_);

  // Switched off, updates are told but not applied.
  std::string registry = ReadFileBytes(inst_.registry_file);
  // The same 13-character replacement as in SetUp, turning updates off again.
  registry.replace(registry.find("\"GoAhead\"=\"1\""), 13, "\"GoAhead\"=\"0\"");
  WriteFileBytes(inst_.registry_file, registry);
  r = Update({"--apply"});
  // With updates off, --apply is refused with 2 while --check still succeeds, and update without a
  // mode fails.
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.errors, HasSubstr("updates are switched off on this machine"));
  EXPECT_EQ(Update({"--check"}).status, 0);
  EXPECT_NE(Update({}).status, 0);
}

TEST_F(ModuleUpdateTest, WithATrustedKeyOnlyAnArchiveSignedWithItsSecretKeyIsApplied) {
  const HostResult keygen =
      RunHost({"update", "keygen", "--key", (dir_ / "pub.key").string()}, dir_);
  ASSERT_EQ(keygen.status, 0) << keygen.errors;
  const size_t at = keygen.output.find("TrustedKey=");
  ASSERT_NE(at, std::string::npos) << keygen.output;
  // 11 is the length of "TrustedKey="; the key runs from there to the line end, or to the end of
  // the output when no line end follows.
  const std::string key = keygen.output.substr(at + 11, keygen.output.find('\n', at) - at - 11);
  // The secret key file is readable and writable by its owner only.
  EXPECT_EQ(fs::status(dir_ / "pub.key").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  // A second keygen onto an existing key file fails rather than replacing it.
  EXPECT_NE(RunHost({"update", "keygen", "--key", (dir_ / "pub.key").string()}, dir_).status, 0);

  // Signatures made by the publisher's tool: of the archive, and of another archive.
  const auto sign = [&](const std::string& bytes) {
    // Both calls reuse the same archive and .sig file names, so each signature is read right after
    // it is made.
    WriteFileBytes(dir_ / "sorv07s.so.zip", bytes);
    const HostResult r = RunHost({"update", "sign", (dir_ / "sorv07s.so.zip").string(), "--key",
                                  (dir_ / "pub.key").string()},
                                 dir_);
    EXPECT_EQ(r.status, 0) << r.errors;
    return ReadFileBytes(dir_ / "sorv07s.so.zip.sig");
  };
  const std::string valid = sign(archive_);
  const std::string of_another =
      sign(test_support::ZipBytes({{.name = "Sorv07S.so", .bytes = "x"}}));

  LocalHttpServer server;
  server.Serve(std::string(kArchivePath), archive_);
  InstallOldModule();
  Publish();
  struct Case {
    std::optional<std::string> signature;
    std::string trusted_key, why;
  };
  // One case each for a missing signature, a signature of other bytes, bytes that are no
  // signature, and a valid signature checked against a key that is not one.
  const Case kCases[] = {
      {std::nullopt, key, "No signature could be fetched (updates\\sorv07s.so.zip.sig)"},
      {of_another, key, "does not match the archive"},
      {"forged", key, "is unusable: not a signature"},
      {valid, "AAAA",
       "TrustedKey of section [Upgrader] in " + inst_.ini_file.string() + " is not a public key"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.why);
    // Rewritten in every case, since UseUpdateSource cuts the previous [Upgrader] section.
    UseUpdateSource(server.Url("/mods"), "TrustedKey=" + c.trusted_key);
    if (c.signature) {
      server.Serve(std::string(kArchivePath) + ".sig", *c.signature);
    } else {
      // Forgetting the path makes the signature request answer 404.
      server.Forget(std::string(kArchivePath) + ".sig");
    }
    ExpectRefused(RunProgram(), c.why);
    const std::vector<std::string> logged = LogLines(module_.string());
    ASSERT_FALSE(logged.empty());
    EXPECT_THAT(logged.back(), HasSubstr("Verify new file[" + module_.string() + "] failed. "));
    EXPECT_THAT(logged.back(), HasSubstr(c.why));
  }

  // With the right key and its signature, the same old module is replaced and the log says the
  // signature was verified.
  UseUpdateSource(server.Url("/mods"), "TrustedKey=" + key);
  server.Serve(std::string(kArchivePath) + ".sig", valid);
  ExpectTheJobRan(RunProgram());
  EXPECT_TRUE(ModuleIs(published_));
  EXPECT_THAT(LogLines(module_.string()).back(),
              HasSubstr("to the version of 2024-05-01 10:00:00 (signature verified)"));
}

TEST_F(ModuleUpdateTest, AHostileArchiveReplacesNothingAndSaysWhy) {
  // A folder with a file beside the module, which neither hostile archive may touch.
  fs::create_directories(module_.parent_path() / "Data");
  WriteFileBytes(module_.parent_path() / "Data" / "keep.txt", "kept");
  struct Case {
    std::vector<test_support::ZipEntry> entries;
    std::string why;
  };
  // The first archive has a file named Data where a folder is; the second holds 64 << 20 =
  // 67108864 zero bytes, which deflate to a small fraction of that, beyond the ratio of 100 that
  // applies since the ini sets no MaxRatio.
  const Case kCases[] = {
      {{{.name = "Sorv07S.so", .bytes = published_}, {.name = "Data", .bytes = "a file"}},
       "would replace the folder Data with a file"},
      {{{.name = "zeros.bin", .bytes = std::string(64 << 20, '\0'), .deflate = true}},
       "more than 100 times its size (MaxRatio of section [Upgrader])"},
  };
  LocalHttpServer server;
  UseUpdateSource(server.Url("/mods"));
  InstallOldModule();
  Publish();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.why);
    // Each case replaces what the server answers at the archive path; the module stays old because
    // nothing is applied.
    server.Serve(std::string(kArchivePath), test_support::ZipBytes(c.entries));
    const HostResult r = RunProgram();
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_THAT(r.errors, HasSubstr("Unzip new file[" + module_.string() + "] failed. "));
    EXPECT_THAT(r.errors, HasSubstr(c.why));
    EXPECT_TRUE(ModuleIs(built_));
    // Neither archive leaves an entry behind: the folder Data and its file survive unchanged.
    EXPECT_EQ(Names(module_.parent_path()), (std::vector<std::string>{"Data", "Sorv07S.so"}));
    EXPECT_EQ(Names(module_.parent_path() / "Data"), std::vector<std::string>{"keep.txt"});
  }
}

TEST_F(ModuleUpdateTest, ADownloadThatTricklesEndsAtTheInstallationsDeadline) {
  LocalHttpServer server;
  // kDrip sends the archive slowly enough that DeadlineSeconds=2 ends the download first.
  server.Serve(std::string(kArchivePath), archive_, LocalHttpServer::Answer::kDrip);
  UseUpdateSource(server.Url("/mods"), "DeadlineSeconds=2");
  InstallOldModule();
  Publish();
  ExpectRefused(RunProgram(), "the download did not finish within its deadline of 2 s");
}

TEST_F(ModuleUpdateTest, AStampInTheFutureIsFetchedOnceAndAnUnreadableOneNeverAndBothAreLogged) {
  char in_two_hours[32];
  const std::time_t later = std::time(nullptr) + 2 * 3600;
  std::tm tm{};
  localtime_r(&later, &tm);
  // A stamp two hours ahead in local time, in the same format as the other stamps.
  std::strftime(in_two_hours, sizeof in_two_hours, "%Y-%m-%d %H:%M:%S", &tm);
  struct Case {
    std::string modify, logged;
    int downloads;
  };
  const Case kCases[] = {
      {"2030-01-01 00:00:00", "lies in the future", 1},
      {in_two_hours, "lies in the future", 1},
      {"soon", "cannot be read", 0},
  };
  LocalHttpServer server;
  server.Serve(std::string(kArchivePath), archive_);
  UseUpdateSource(server.Url("/mods"));
  Publish();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.modify);
    // Each case starts from the old module, since a case that downloads replaces it.
    InstallOldModule();
    SqliteFile::Open(inst_.platform_database).Run("UPDATE FILELIST SET MODIFY = ?", {c.modify});
    // Baselines, since the server's counter and the log carry over from earlier cases.
    const int requests = server.Requests(std::string(kArchivePath));
    const size_t lines = LogLines(c.logged).size();
    for (int run = 0; run < 2; ++run) {  // the first run may leave nothing for the others
      const HostResult r = RunProgram();
      EXPECT_EQ(r.status, 0) << r.output << r.errors;
      EXPECT_THAT(r.output, HasSubstr("Commits: "));
    }
    EXPECT_EQ(server.Requests(std::string(kArchivePath)) - requests, c.downloads);
    // Only a case that downloads ends with the published bytes; an unreadable stamp leaves the old
    // module.
    EXPECT_TRUE(ModuleIs(c.downloads > 0 ? published_ : built_));
    // One line per update for a future stamp; one per check for an unreadable one.
    EXPECT_EQ(LogLines(c.logged).size() - lines, c.downloads > 0 ? 1u : 2u);
    // The last such line quotes the stamp taken from FILELIST.
    EXPECT_THAT(LogLines(c.logged).back(), HasSubstr(c.modify));
  }
}

TEST_F(ModuleUpdateTest, ASymbolicLinkInTheModuleDirectoryIsNeverWrittenThrough) {
  // A folder of the module directory that links elsewhere: the archive is refused whole.
  LocalHttpServer server;
  // The second entry would land in lang, which the test makes a link to a directory outside the
  // package directory.
  server.Serve(std::string(kArchivePath),
               test_support::ZipBytes({{.name = "Sorv07S.so", .bytes = published_},
                                       {.name = "lang/Sorv07.lng", .bytes = "<lng/>"}}));
  UseUpdateSource(server.Url("/mods"));
  InstallOldModule();
  fs::create_directories(dir_ / "elsewhere");
  fs::create_symlink(dir_ / "elsewhere", module_.parent_path() / "lang");
  Publish();
  const HostResult r = RunProgram();
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_THAT(r.errors, HasSubstr("would be written through the symbolic link lang"));
  EXPECT_TRUE(ModuleIs(built_));
  EXPECT_EQ(Names(dir_ / "elsewhere"), std::vector<std::string>{});
}

TEST_F(ModuleUpdateTest, ASymbolicLinkWhereTheModuleGoesIsReplacedNotWrittenThrough) {
  LocalHttpServer server;
  server.Serve(std::string(kArchivePath), archive_);
  UseUpdateSource(server.Url("/mods"));
  WriteFileBytes(dir_ / "shared" / "Sorv07S.so", built_);
  // The target gets the old stamp through its own path, so the module reached through the link
  // looks old.
  const timespec old[2] = {{1577836800, 0}, {1577836800, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir_ / "shared" / "Sorv07S.so").c_str(), old, 0), 0);
  fs::create_directories(module_.parent_path());
  // module_ becomes a link to the shared file instead of a file of its own.
  fs::create_symlink(dir_ / "shared" / "Sorv07S.so", module_);
  Publish();
  ExpectTheJobRan(RunProgram());
  EXPECT_FALSE(fs::is_symlink(module_));
  EXPECT_TRUE(ModuleIs(published_));
  // The link was replaced by a file: the shared target still holds the built bytes.
  EXPECT_TRUE(ReadFileBytes(dir_ / "shared" / "Sorv07S.so") == built_);
}

TEST_F(ModuleUpdateTest, AMissingUpdateLibraryIsOneLinePerCheckWithItsReason) {
  // A host alone in a directory finds no update library beside it; its update log is there too.
  const fs::path alone = dir_ / "alone";
  fs::create_directories(alone);
  // Only the executable is copied, so no update library sits beside it.
  fs::copy_file(HostExecutable(), alone / "tessary-batch");
  InstallOldModule();
  Publish();
  // Run through the shell with redirections; the JSON parameters go in single quotes to stay one
  // argument.
  const std::string command = (alone / "tessary-batch").string() + " run --registry " +
                              inst_.registry_file.string() + " --program Sorv07 --params '" +
                              host::VariantToJson(demo::RunParams()) + "' >" +
                              (dir_ / "out").string() + " 2>" + (dir_ / "err").string();
  // std::system returns a wait status, hence WIFEXITED and WEXITSTATUS.
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  const std::string not_found =
      "function VlDownLoad.CompareFileToDown not found! (cannot load "
      "VLDownLoad.so: ";
  EXPECT_THAT(ReadFileBytes(dir_ / "err"), HasSubstr("its update failed: " + not_found));
  std::vector<std::string> lines;
  // The copy's log sits under its own Log directory, with today's name as for the built host.
  std::istringstream log(ReadFileBytes(alone / "Log" / HostUpdateLog().filename()));
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  ASSERT_FALSE(lines.empty());
  // Each line of that log carries the reason after its stamp.
  for (const std::string& line : lines) EXPECT_THAT(line, HasSubstr("] " + not_found));
  EXPECT_TRUE(ModuleIs(built_));
}

}  // namespace
}  // namespace tessary::e2e
