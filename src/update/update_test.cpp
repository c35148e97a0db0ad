// The new-file check, the update steps and the module search, against a scripted stand-in for
// the update library that sits beside this test executable (test_vldownload.cpp).

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/tessary_ini.h"
#include "diagnostics/alert_log.h"
#include "diagnostics/message_box.h"
#include "platform/date_time.h"
#include "platform/exception.h"
#include "platform/paths.h"
#include "schema/installation.h"
#include "schema/sqlite_file.h"
#include "support/files.h"
#include "update/module_search.h"
#include "update/new_file.h"
#include "update/signature.h"
#include "update/stamp.h"
#include "update/update_log.h"
#include "update/vl_download.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;
using test_support::ReadFileBytes;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::ThrowsMessage;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Today's update log of this executable.
fs::path TodaysUpdateLog() { return ToOsPath(UpdateLogFileName(Now())); }

// Lines of today's update log holding marker, without their stamps.
std::vector<std::string> UpdateLogLines(std::string_view marker) {
  std::vector<std::string> found;
  for (const std::string& line : Lines(ReadFileBytes(TodaysUpdateLog()))) {
    if (line.find(marker) != std::string::npos) {
      // Drops the "[stamp] " prefix so tests can compare against the logged text alone.
      found.push_back(line.substr(line.find("] ") + 2));
      // Strips the '\r' that Lines leaves on CRLF lines.
      if (!found.back().empty() && found.back().back() == '\r') found.back().pop_back();
    }
  }
  return found;
}

TEST(ArchiveNamesTest, FolderAndFileNameInLowerCaseWithZip) {
  struct Case {
    std::string_view folder, file, remote;
  };
  // The folder is trimmed and lower-cased and joined with a backslash. An empty folder still gives
  // a leading backslash. A folder that ends in a slash gets no second separator.
  constexpr Case kCases[] = {
      {"Updates\\Pkg", "C:\\Srv\\S_PKG\\CounterS.DLL", "updates\\pkg\\counters.dll.zip"},
      {"  Updates\\Pkg\\ ", "C:\\Srv\\S_PKG\\CounterS.DLL", "updates\\pkg\\counters.dll.zip"},
      {"", "/srv/S_PKG/Sorv07S.so", "\\sorv07s.so.zip"},
      {"http://Host/Mods/", "/srv/S_PKG/Sorv07S.so", "http://host/mods/sorv07s.so.zip"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(RemoteArchiveName(c.folder, c.file), c.remote);
  }
}

TEST(DisplayPathTest, PathsAreShownAsThisMachineWritesThem) {
  struct Case {
    std::string_view stored, shown;
  };
  // Backslashes become '/', "." and ".." are resolved and a trailing separator is kept; a network
  // path is shown unchanged.
  constexpr Case kCases[] = {
      {"/tmp/x/server\\S_PKG\\Sorv07S.so", "/tmp/x/server/S_PKG/Sorv07S.so"},
      {"/srv/a/./b\\..\\c\\", "/srv/a/c/"},
      {"\\\\server\\share\\CounterS.DLL", "\\\\server\\share\\CounterS.DLL"},  // no mapping
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(DisplayPath(c.stored), c.shown);
  }
}

TEST(SignatureTest, OnlyTheSignatureOfTheSameArchiveNameAndKeyIsValid) {
  const fs::path dir = fs::temp_directory_path() / ("signature_test_" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "a.zip") << "archive bytes";
  // Different contents, so the same signature must fail for this file.
  std::ofstream(dir / "b.zip") << "archive bytes, changed";
  const SigningKeys keys = GenerateSigningKeys();
  const SigningKeys other = GenerateSigningKeys();
  // The public key recovered from the secret key must equal the generated one.
  EXPECT_EQ(PublicKeyOf(keys.secret_key), keys.public_key);
  EXPECT_NO_THROW(CheckPublicKey(keys.public_key));
  // Signed under a mixed-case name, so the cases below check that case and directory parts do not
  // matter.
  const std::string signature = SignArchive(dir / "a.zip", "Sorv07S.so.zip", keys.secret_key);
  struct Case {
    std::string file, name, public_key;
    bool valid;
  };
  // Only the first two hold: they differ from the signed name just in case or directory. A changed
  // file, another name or another key fails.
  const Case kCases[] = {
      {"a.zip", "sorv07s.so.zip", keys.public_key, true},
      {"a.zip", "updates\\SORV07S.SO.ZIP", keys.public_key, true},
      {"b.zip", "sorv07s.so.zip", keys.public_key, false},
      {"a.zip", "vllanguage.so.zip", keys.public_key, false},
      {"a.zip", "sorv07s.so.zip", other.public_key, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file + " " + c.name);
    // Blanks around the signature are added on purpose, because they must be ignored.
    EXPECT_EQ(VerifyArchive(dir / c.file, c.name, " " + signature + "\n", c.public_key), c.valid);
  }
  struct Bad {
    std::string signature, public_key, why;
  };
  // An empty text is refused as not base64. A public key given as a signature, or a secret key
  // given as a public key, fails on its byte count.
  const Bad kBad[] = {
      {"not base64!", keys.public_key, "not a signature: not a base64 text"},
      {"", keys.public_key, "not a signature"},
      {keys.public_key, keys.public_key, "not a signature: it holds 32 bytes, not 64"},
      {signature, keys.secret_key, "not a public key: it holds 64 bytes, not 32"},
  };
  for (const Bad& b : kBad) {
    SCOPED_TRACE(b.why);
    EXPECT_THAT([&] { VerifyArchive(dir / "a.zip", "sorv07s.so.zip", b.signature, b.public_key); },
                ThrowsMessage<Exception>(HasSubstr(b.why)));
  }
  // A 32-byte public key is rejected where a 64-byte secret key is expected.
  EXPECT_THAT([&] { PublicKeyOf(keys.public_key); },
              ThrowsMessage<Exception>(HasSubstr("not a secret key")));
  fs::remove_all(dir);
}

TEST(UpdateLogTest, OneStampedLinePerCallInTheDaysFileBesideTheExecutable) {
  const DateTime moment = *TryEncodeDateTime({2024, 12, 9, 13, 5, 7, 42});
  // A fixed moment shows the padding: 42 ms is written as "042".
  EXPECT_EQ(UpdateLogStamp(moment), "2024/12/09 13:05:07:042");
  EXPECT_EQ(UpdateLogFileName(moment),
            FromOsPath(ExecutableDirectory()) + "\\Log\\Alert_VLDownLoadNewFileU_20241209.log");
  const std::string marker = "update log test " + std::to_string(getpid());
  // The marker carries the process id, so lines from other runs on the same day are not counted.
  ASSERT_TRUE(WriteUpdateLog(marker));
  bool seen = false;
  for (const std::string& line : Lines(ReadFileBytes(TodaysUpdateLog()))) {
    if (line.find(marker) == std::string::npos) continue;
    seen = true;
    EXPECT_THAT(line, MatchesRegex("\\[[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}:"
                                   "[0-9]{3}\\] " +
                                   marker + "\r"));
  }
  EXPECT_TRUE(seen);
}

TEST(VLDownLoadTest, AMissingLibraryOrEntryPointGivesItsNotFoundText) {
  // The library is missing, so each wrapper must report its own entry point as not found, with the
  // load error appended in parentheses.
  TVLDownLoad library("NoSuchVLDownLoad.so");
  const std::string why = " (" + library.LoadError() + ")";
  EXPECT_THAT(library.LoadError(), HasSubstr("cannot load NoSuchVLDownLoad.so"));
  // CompareFileToDown raises, while the other two return false and overwrite the error text, as
  // the "old" value shows.
  EXPECT_THAT([&] { library.CompareFileToDown("20240101", "/x"); },
              ThrowsMessage<Exception>("function VlDownLoad.CompareFileToDown not found!" + why));
  std::string error = "old";
  int32_t bytes = 0, status = 0;
  EXPECT_FALSE(
      library.DownLoadFileEx(0, "", "PLOV", "60", "a.zip", "/tmp/a.zip", bytes, error, status, 0));
  // The download entry is reported under the name "VLDownLoadFile".
  EXPECT_EQ(error, "function VlDownLoad.VLDownLoadFile not found!" + why);
  EXPECT_FALSE(library.UnZipFilesOrDir("/tmp/a.zip", "/tmp/", error));
  EXPECT_EQ(error, "function VlDownLoad.UnZipFilesOrDir not found!" + why);
}

// An installation whose platform database has FILELIST, a registry file with or without the
// upgrader's key, the scripted library kept loaded, and message boxes answered by the test.
class NewFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep concurrent runs and separate tests out of each other's
    // directories.
    dir_ = fs::temp_directory_path() /
           ("update_test_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    inst_ = BuildInstallation({.directory = dir_, .upgrader = std::nullopt});
    // Points TESSARY_REGISTRY at this installation's registry file.
    setenv("TESSARY_REGISTRY", inst_.registry_file.c_str(), 1);
    SetGoAhead("1");
    TTessaryIniS ini;
    connection_.SetConnectionString(ini.GetConnectionString());
    connection_.Open();

    fake_ = dlopen(TEST_VLDOWNLOAD, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(fake_, nullptr) << dlerror();
    script_ = reinterpret_cast<decltype(script_)>(dlsym(fake_, "FakeScript"));
    calls_ = reinterpret_cast<decltype(calls_)>(dlsym(fake_, "FakeCalls"));
    // Default script: the file is reported outdated, and every download and unpacking succeeds.
    Script(true, "T", "T");
    // Each box's text is recorded, then answered with the next scripted answer, or with the box's
    // default once answers_ is empty.
    SetMessageBoxHandler([this](std::string_view text, const std::vector<DialogButton>&,
                                DialogButton default_answer) {
      boxes_.emplace_back(text);
      if (answers_.empty()) return default_answer;
      const DialogButton answer = answers_.front();
      answers_.erase(answers_.begin());
      return answer;
    });
    fs::create_directories(dir_ / "mods");
    // The module path starts out with no file behind it.
    module_ = (dir_ / "mods" / "Sorv07S.so").string();
  }
  void TearDown() override {
    // The handler captures this, so it is removed before the fixture goes away.
    SetMessageBoxHandler({});
    connection_.Close();
    if (fake_ != nullptr) dlclose(fake_);
    unsetenv("TESSARY_REGISTRY");
    fs::remove_all(dir_);
  }

  // The registry file of the installation with the upgrader's key holding "GoAhead" = value;
  // nullopt: no key; "-": the key without the value.
  void SetGoAhead(std::optional<std::string> value) {
    // The original text is read once and cached, so each call rewrites the file from it instead of
    // stacking upgrader sections.
    if (registry_text_.empty()) registry_text_ = ReadFileBytes(inst_.registry_file);
    std::ofstream reg(inst_.registry_file, std::ios::trunc);
    reg << registry_text_;
    if (!value) return;
    reg << "\n[HKEY_LOCAL_MACHINE\\Software\\PLOV\\Orbelin]\n";
    // For "-" the section is written with no GoAhead value.
    if (*value != "-") reg << "\"GoAhead\"=\"" << *value << "\"\n";
  }
  void Publish(std::string_view file, std::string_view path, std::string_view modify) {
    // Each call adds one published row; FILENAME is given in lower case as the module search
    // expects.
    SqliteFile::Open(inst_.platform_database)
        .Run("INSERT INTO FILELIST (FILENAME, PATH, MODIFY) VALUES (?, ?, ?)",
             {std::string(file), std::string(path), std::string(modify)});
  }
  void Script(bool outdated, const char* downloads, const char* unzips, const char* creates = "") {
    // The failure text is always "fake failure", which the expected messages below repeat.
    script_(outdated, downloads, unzips, "fake failure", creates);
  }
  std::vector<std::string> Calls() const { return Lines(calls_()); }

  fs::path dir_;
  Installation inst_;
  db::TVlADOConnection connection_;
  void* fake_ = nullptr;
  void (*script_)(bool, const char*, const char*, const char*, const char*) = nullptr;
  const char* (*calls_)() = nullptr;
  std::vector<DialogButton> answers_;
  std::vector<std::string> boxes_;
  std::string module_;
  std::string registry_text_;
};

TEST_F(NewFileTest, GoAheadEnablesTheUpgraderOnlyWhenItHoldsOneAndOnlyAMissingKeyIsLogged) {
  struct Case {
    std::optional<std::string> go_ahead;
    bool enabled;
  };
  // Only "1" enables the upgrader, blanks around it allowed; "0", empty, other words and a
  // valueless key do not.
  const Case kCases[] = {{"1", true}, {"  1 ", true}, {"0", false},
                         {"", false}, {"yes", false}, {"-", false}};
  // The day's log is shared with other tests and runs, so counts are compared with this baseline.
  const size_t before = UpdateLogLines("No UPGRADER_REGISTRY_PATH").size();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.go_ahead.value_or("no key"));
    SetGoAhead(c.go_ahead);
    EXPECT_EQ(ReadUpgraderSwitch(), c.enabled);
    EXPECT_EQ(UpgraderEnabled(), c.enabled);
  }
  EXPECT_EQ(UpdateLogLines("No UPGRADER_REGISTRY_PATH").size(), before);

  // Without the key nothing is looked up, and each check writes the line once.
  SetGoAhead(std::nullopt);
  EXPECT_EQ(ReadUpgraderSwitch(), std::nullopt);
  Publish("sorv07s.so", "Updates\\Pkg", "2024-05-01 10:00:00");
  std::string error;
  // Without the key the check still succeeds and never reaches the library, yet each call logs the
  // missing key once.
  EXPECT_TRUE(CheckNewFile(module_, error, connection_));
  EXPECT_TRUE(CheckNewFile(module_, error, connection_));
  EXPECT_THAT(Calls(), IsEmpty());
  const std::vector<std::string> lines = UpdateLogLines("No UPGRADER_REGISTRY_PATH");
  ASSERT_EQ(lines.size(), before + 2);
  EXPECT_EQ(lines.back(), "Read Upgrader Registry Error: No UPGRADER_REGISTRY_PATH");
}

TEST_F(NewFileTest, AFileThatIsNotPublishedOrIsCurrentIsUsedWithoutDownload) {
  std::string error = "untouched";
  // An unpublished file makes no library call and leaves error as it was.
  EXPECT_TRUE(CheckNewFile(module_, error, connection_));
  EXPECT_THAT(Calls(), IsEmpty());
  EXPECT_EQ(error, "untouched");

  // Published with blanks around the folder and the stamp, which must arrive trimmed at the
  // compare call.
  Publish("sorv07s.so", " Updates\\Pkg ", " 2024-05-01 10:00:00 ");
  // The library now calls the file current, so only the compare happens, and error is cleared to
  // empty.
  Script(false, "T", "T");
  EXPECT_TRUE(CheckNewFile(module_, error, connection_));
  EXPECT_THAT(Calls(), ElementsAre("compare 2024-05-01 10:00:00 " + module_));
  EXPECT_EQ(error, "");
}

TEST_F(NewFileTest, AnOutdatedFileIsFetchedIntoAFileOfItsOwnBesideItAndUnpackedThere) {
  Publish("sorv07s.so", "Updates\\Pkg", "20240501100000");
  // A directory at the name every update once shared blocks nothing.
  setenv("TMPDIR", dir_.c_str(), 1);
  fs::create_directories(dir_ / "Sorv07S.so.zip");
  // A successful unpacking writes Sorv07S.so into the target directory.
  Script(true, "T", "T", "Sorv07S.so");
  std::string error;
  EXPECT_TRUE(CheckNewFile(module_, error, connection_)) << error;
  unsetenv("TMPDIR");
  const std::vector<std::string> calls = Calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0], "compare 20240501100000 " + module_);
  // The archive is a hidden file beside the module with six random characters, matched by the
  // regex.
  const std::string archive = (dir_ / "mods").string() + "/.Sorv07S.so.[A-Za-z0-9]{6}.zip";
  EXPECT_THAT(calls[1],
              MatchesRegex("download 0\\|\\|PLOV\\|60\\|updates\\\\pkg\\\\sorv07s.so.zip\\|" +
                           archive + "\\|clean\\|0"));
  EXPECT_THAT(calls[2],
              MatchesRegex("unzip " + archive + " " + (dir_ / "mods").string() + "/ clean"));
  EXPECT_THAT(boxes_, IsEmpty());
  // The archive's file is gone; the module has the published time; the update is logged.
  EXPECT_EQ(fs::directory_iterator(dir_ / "mods")->path().filename(), "Sorv07S.so");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "mods"), {}), 1);
  struct stat st {};
  ASSERT_EQ(::stat(module_.c_str(), &st), 0);
  // The module's modification time is set to the published moment, so the next check finds it
  // current.
  EXPECT_EQ(std::chrono::system_clock::from_time_t(st.st_mtime), *ParseStamp("20240501100000"));
  EXPECT_THAT(UpdateLogLines(module_),
              ElementsAre("Updated file[" + module_ +
                          "] to the version of 20240501100000 (unverified: no TrustedKey in "
                          "section [Upgrader] of TessaryS.ini)"));
}

TEST_F(NewFileTest, AFileOnANetworkPathIsRefusedBeforeAnyDownload) {
  const std::string file = "\\\\server\\" + dir_.filename().string() + "\\CounterS.DLL";
  std::string error;
  // The network path is compared first, then refused before any download, and the error is logged
  // once.
  EXPECT_FALSE(UpdateFile("2024-05-01 10:00:00", "Updates\\Pkg", file, true, error));
  EXPECT_EQ(error, "Net File can't update![" + file + "]");
  EXPECT_THAT(Calls(), ElementsAre("compare 2024-05-01 10:00:00 " + file));
  EXPECT_THAT(UpdateLogLines(file), ElementsAre(error));
}

TEST_F(NewFileTest, RetryCallsTheLibraryAgainWithAClearedErrorAndAbortEndsWithOneLogLine) {
  Publish("sorv07s.so", "Updates\\Pkg", "2024-05-01 10:00:00");
  // Every download fails, since the last script letter repeats.
  Script(true, "F", "T");
  // Retry once, then Abort: two identical boxes, one compare and two downloads.
  answers_ = {DialogButton::kRetry, DialogButton::kAbort};
  std::string error;
  EXPECT_FALSE(CheckNewFile(module_, error, connection_));
  const std::string message = "DownLoad new file[" + module_ + "] failed. fake failure";
  EXPECT_EQ(error, message);
  EXPECT_THAT(boxes_, ElementsAre(message, message));
  const std::vector<std::string> calls = Calls();
  ASSERT_EQ(calls.size(), 3u);
  // The error buffer is cleared before each attempt, so neither download sees the previous failure
  // text.
  EXPECT_THAT(calls[1], HasSubstr("|clean|"));
  EXPECT_THAT(calls[2], HasSubstr("|clean|"));
  EXPECT_THAT(UpdateLogLines(module_), ElementsAre(message));
}

TEST_F(NewFileTest, AfterARetryThatSucceedsTheArchiveIsUnpacked) {
  // The first download fails and the retry succeeds; then comes the unpacking, for four calls and
  // one box.
  Script(true, "FT", "T");
  answers_ = {DialogButton::kRetry};
  std::string error;
  EXPECT_TRUE(UpdateFile("2024-05-01 10:00:00", "Pkg", module_, true, error)) << error;
  const std::vector<std::string> calls = Calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_THAT(calls[3], HasSubstr("unzip "));
  EXPECT_EQ(boxes_.size(), 1u);
}

TEST_F(NewFileTest, AServerTakesTheDefaultAnswerAndAFailedUnpackingIsReported) {
  // With no handler the box goes to the alert log, which records the default answer Abort.
  SetMessageBoxHandler({});  // the alert log takes the box
  Script(true, "T", "F");
  std::string error;
  EXPECT_FALSE(UpdateFile("2024-05-01 10:00:00", "Pkg", module_, true, error));
  const std::string message = "Unzip new file[" + module_ + "] failed. fake failure";
  EXPECT_EQ(error, message);
  EXPECT_THAT(ReadFileBytes(ToOsPath(AlertLog::ForInstallation().FileName(Now()))),
              HasSubstr("Message box [Abort/Retry] answered Abort: " + message));
  EXPECT_THAT(UpdateLogLines(module_), ElementsAre(message));
}

TEST_F(NewFileTest, WithoutInteractionAFailureEndsAtOnce) {
  Script(true, "F", "T");
  std::string error;
  // Without interaction no box is shown and the first failure ends the update after the compare
  // and one download.
  EXPECT_FALSE(UpdateFile("2024-05-01 10:00:00", "Pkg", module_, false, error));
  EXPECT_EQ(error, "DownLoad new file[" + module_ + "] failed. fake failure");
  EXPECT_THAT(boxes_, IsEmpty());
  EXPECT_EQ(Calls().size(), 2u);
}

TEST_F(NewFileTest, AnUnreadableFileListRefusesTheFileWithTheReason) {
  // With the table gone, the check fails with its reason before calling the library.
  SqliteFile::Open(inst_.platform_database).Run("DROP TABLE FILELIST");
  std::string error;
  EXPECT_FALSE(CheckNewFile(module_, error, connection_));
  EXPECT_THAT(error, HasSubstr("Check new file[" + module_ + "] failed. FILELIST: "));
  EXPECT_THAT(UpdateLogLines(module_), ElementsAre(error));
  EXPECT_THAT(Calls(), IsEmpty());
}

// The module search: directories A/ and the package directory B/S_PKG/ (POSIX texts, each
// ending in its separator). Test names must not hold "S_PKG": the directories are below them.
class ModuleSearchTest : public NewFileTest {
 protected:
  void SetUp() override {
    NewFileTest::SetUp();
    // A holds no module; B/S_PKG is the package directory, its name ending in "S_PKG".
    for (const char* d : {"A", "B/S_PKG"}) fs::create_directories(dir_ / d);
    dirs_ = {(dir_ / "A").string() + "/", (dir_ / "B" / "S_PKG").string() + "/"};
  }
  std::vector<std::string> dirs_;
};

TEST_F(ModuleSearchTest, WhenNoDirectoryHasTheModuleThePackageDirectoryIsCheckedAndMayFetchIt) {
  Publish("sorv07s.so", "Pkg", "2024-05-01 10:00:00");
  Script(true, "T", "T", "Sorv07S.so");
  // No directory has the module, so the package directory's path is checked, and the scripted
  // unpacking creates the file there.
  const ModuleLookup lookup = FindBatchModule(dirs_, "Sorv07", connection_);
  EXPECT_EQ(lookup.file, dirs_[1] + "Sorv07S.so");
  const std::vector<std::string> calls = Calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0], "compare 2024-05-01 10:00:00 " + dirs_[1] + "Sorv07S.so");
  EXPECT_EQ(ReadFileBytes(dir_ / "B" / "S_PKG" / "Sorv07S.so"), "fetched");
}

TEST_F(ModuleSearchTest, WithoutAPackageDirectoryTheFirstIsCheckedAndAFailedCheckIsTold) {
  // No package directory is in the list now, so the first directory is the one checked.
  dirs_ = {dirs_[0], (dir_ / "mods").string() + "/"};
  Publish("sorv07s.so", "Pkg", "2024-05-01 10:00:00");
  Script(true, "F", "T");
  const ModuleLookup lookup = FindBatchModule(dirs_, "Sorv07", connection_);
  EXPECT_EQ(lookup.file, std::nullopt);
  // The failed download appears in update_error, and no file is returned.
  EXPECT_EQ(lookup.update_error,
            "DownLoad new file[" + dirs_[0] + "Sorv07S.so] failed. fake failure");
}

TEST_F(ModuleSearchTest, AModuleOfTheFirstDirectoryIsTakenEvenWhenALaterOneIsThePackageDirectory) {
  // The name matches regardless of case, and the first directory wins over the package directory.
  std::ofstream(dir_ / "A" / "SORV07S.SO") << "a";
  std::ofstream(dir_ / "B" / "S_PKG" / "Sorv07S.so") << "b";
  const ModuleLookup lookup = FindBatchModule(dirs_, "Sorv07", connection_);
  EXPECT_EQ(lookup.file, dirs_[0] + "SORV07S.SO");
  EXPECT_THAT(Calls(), IsEmpty());  // not published: nothing to compare
}

TEST_F(ModuleSearchTest, AModuleWhoseUpdateFailsIsPassedOverAndThePackageOneIsCheckedAgain) {
  std::ofstream(dir_ / "A" / "Sorv07S.so") << "a";
  Publish("sorv07s.so", "Pkg", "2024-05-01 10:00:00");
  Script(true, "F", "T");
  // A's module fails to update, so it is passed over; the package path is checked next and fails
  // in the same way, and that later failure is what update_error reports.
  const ModuleLookup lookup = FindBatchModule(dirs_, "Sorv07", connection_);
  EXPECT_EQ(lookup.file, std::nullopt);
  EXPECT_EQ(lookup.update_error,
            "DownLoad new file[" + dirs_[1] + "Sorv07S.so] failed. fake failure");
  // The failed update leaves A's file unchanged.
  EXPECT_EQ(ReadFileBytes(dir_ / "A" / "Sorv07S.so"), "a");
}

TEST_F(ModuleSearchTest, WithNoDirectoriesNothingIsCheckedOrLogged) {
  // With the key missing, any check would log it, so an unchanged count shows nothing was checked.
  SetGoAhead(std::nullopt);  // a check would log the missing key
  const size_t before = UpdateLogLines("No UPGRADER_REGISTRY_PATH").size();
  const ModuleLookup lookup = FindBatchModule({}, "Sorv07", connection_);
  EXPECT_EQ(lookup.file, std::nullopt);
  EXPECT_THAT(Calls(), IsEmpty());
  EXPECT_EQ(UpdateLogLines("No UPGRADER_REGISTRY_PATH").size(), before);
}

}  // namespace
}  // namespace tessary
