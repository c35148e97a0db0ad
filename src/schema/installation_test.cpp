/*
 * Builds installations in a fresh folder per test and reads them back through the system's own
 * readers: the registry file, the INI with its server configuration reader, and the databases.
 * Further tests cover an empty data subdirectory and the language packages. Others cover a rebuild
 * resetting the data, the INI's owner-only permissions, refused options and a directory that
 * cannot be made.
 */
#include "schema/installation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "config/tessary_ini.h"
#include "diagnostics/stored_password.h"
#include "platform/exception.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "platform/registry_file.h"
#include "schema/detail/embedded_files.h"
#include "schema/sqlite_file.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Runs one statement on a fresh connection; as the expectations show, each row comes back as its
// columns joined by "|".
std::vector<std::string> Rows(const fs::path& file, const std::string& sql) {
  return SqliteFile::Open(file).Run(sql);
}

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class InstallationTest : public ::testing::Test {
 protected:
  // The process id and the test name keep concurrent runs and tests apart; removing first clears
  // what an interrupted run left behind.
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("tessary-installation-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
};

TEST_F(InstallationTest, WritesRegistryConfigurationAndDatabases) {
  InstallationOptions options;
  options.directory = dir_ / "inst";
  options.platform_database = "PLAT";
  options.companies = {{"C1", "DB1", "First"}, {"C2", "DB2", "Second"}};
  options.ui_code_page = "950";
  options.db_code_page = "950";
  options.password = "secret";
  const Installation inst = BuildInstallation(options);

  EXPECT_EQ(inst.platform_database, dir_ / "inst" / "data" / "PLAT.sqlite");
  ASSERT_EQ(inst.company_databases.size(), 2u);
  EXPECT_EQ(inst.company_databases[1], dir_ / "inst" / "data" / "DB2.sqlite");
  EXPECT_TRUE(fs::is_directory(inst.log_dir));

  const RegistryFile reg = RegistryFile::Load(inst.registry_file);
  EXPECT_EQ(reg.Value(kTessaryKey, "ServerPath"), inst.server_dir.string());
  EXPECT_EQ(reg.Value(kTessaryKey, "ClientPath"), inst.server_dir.string());

  const IniFile ini = IniFile::Read(FromOsPath(inst.ini_file));
  struct Case {
    std::string_view section, key;
    std::string want;
  };
  const Case keys[] = {
      {"CodePage", "UICodePage", "950"},
      {"CodePage", "DBCodePage", "950"},
      {"DBE Setting", "MainDBName", "PLAT"},
      {"DBE Setting", "MainServerName", inst.data_dir.string()},
      {"DBE Setting", "MainUserName", "sa"},
      {"BATCH Setting", "BATCHPath", inst.log_dir.string()},
      {"BATCH Setting", "WEBPAGE", "http://localhost/"},
  };
  for (const auto& k : keys) {
    SCOPED_TRACE(k.key);
    EXPECT_EQ(ini.ReadString(k.section, k.key, "<missing>"), k.want);
  }
  // The stored password differs from the plain one, yet it decodes back to it.
  const std::string stored = ini.ReadString("DBE Setting", "XXXXXX", "");
  EXPECT_NE(stored, "secret");
  EXPECT_EQ(DecodeSQLSa(stored), "secret");
  // The path texts lead back to the directories.
  EXPECT_EQ(ToOsPath(ini.ReadString("DBE Setting", "MainServerName", "")), inst.data_dir);

  // Ordered by id so that the comparison does not depend on insertion order.
  EXPECT_EQ(Rows(inst.platform_database, "SELECT CM001, CM002, CM003 FROM VLTCM ORDER BY CM001"),
            (std::vector<std::string>{"C1|DB1|First", "C2|DB2|Second"}));
  for (const auto& db : inst.company_databases) {
    SCOPED_TRACE(db.string());
    // Each company database is built from the company schema with no rows; ACRTB_SOURCE in
    // sqlite_master shows that its schema objects exist.
    EXPECT_EQ(Rows(db, "SELECT count(*) FROM ACRTA"), std::vector<std::string>{"0"});
    EXPECT_EQ(Rows(db, "SELECT count(*) FROM sqlite_master WHERE name='ACRTB_SOURCE'"),
              std::vector<std::string>{"1"});
  }
  // Every database logs ahead from the start, as every connection of the system wants it.
  for (const auto& db : {inst.platform_database, inst.company_databases[0]}) {
    SCOPED_TRACE(db.string());
    // A fresh connection reads wal, so the mode is kept in the file itself.
    EXPECT_EQ(Rows(db, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
  }
}

TEST_F(InstallationTest, TheServerConfigurationReaderFindsTheDatabases) {
  // Uses the default data subdirectory and the default company; the reader gets code page 936 and
  // must find the INI from the registry alone.
  InstallationOptions options{.directory = dir_, .platform_database = "PLAT"};
  options.password = "pw";
  const Installation inst = BuildInstallation(options);
  const TTessaryIniS ini(RegistryFile::Load(inst.registry_file), 936);
  EXPECT_EQ(ini.ErrorCode, "");
  EXPECT_EQ(ToOsPath(ini.IniFileName), inst.ini_file);
  EXPECT_EQ(ini.DBCodePage, "936");
  // The connection string carries the decoded password, the platform name and the data folder
  // written into the INI.
  EXPECT_THAT(ini.GetConnectionString(),
              HasSubstr("Password=pw;Persist Security Info=True;User ID=sa;Initial Catalog=PLAT;"
                        "Data Source=" +
                        inst.data_dir.string() + ";"));
  // fs::equivalent compares the folder itself, not the spelling of its path.
  EXPECT_TRUE(fs::equivalent(ToOsPath(ini.ServerPath), inst.server_dir));
}

TEST_F(InstallationTest, DatabasesCanLieInTheDirectoryItself) {
  const Installation inst = BuildInstallation({.directory = dir_, .data_subdirectory = ""});
  EXPECT_EQ(inst.data_dir, dir_);
  // The default options bring one company, DEMO, whose file lies in dir_ itself.
  EXPECT_EQ(inst.company_databases, std::vector<fs::path>{dir_ / "DEMO.sqlite"});
  EXPECT_EQ(Rows(inst.platform_database, "SELECT CM002 FROM VLTCM"),
            std::vector<std::string>{"DEMO"});
  EXPECT_EQ(
      ToOsPath(
          IniFile::Read(FromOsPath(inst.ini_file)).ReadString("DBE Setting", "MainServerName", "")),
      dir_);
}

TEST_F(InstallationTest, CopiesTheLanguagePackages) {
  const Installation inst = BuildInstallation({.directory = dir_});
  EXPECT_TRUE(fs::exists(inst.server_dir / "MultiLanguage" / "CHS" / "TdmBatch.Lng"));
  // Only the embedded package files are copied, so a repository file such as .gitattributes is
  // not.
  EXPECT_FALSE(fs::exists(inst.server_dir / "MultiLanguage" / ".gitattributes"));
  for (const auto& file : detail::LanguagePackageFiles()) {
    SCOPED_TRACE(file.path);
    EXPECT_EQ(ReadAll(inst.server_dir / "MultiLanguage" / fs::path(file.path)), file.bytes);
  }
}

TEST_F(InstallationTest, BuildingAgainResetsTheDatabases) {
  const Installation first = BuildInstallation({.directory = dir_});
  // A row is added to the first build's company database; the second build must replace the file,
  // leaving ACRTA empty and VLTCM with only the default company.
  ASSERT_EQ(Rows(first.company_databases[0],
                 "INSERT INTO ACRTA (TA001, TA002) VALUES ('A1', '1') RETURNING TA002"),
            std::vector<std::string>{"1"});
  const Installation second = BuildInstallation({.directory = dir_});
  EXPECT_EQ(second.company_databases, first.company_databases);
  EXPECT_EQ(Rows(second.company_databases[0], "SELECT count(*) FROM ACRTA"),
            std::vector<std::string>{"0"});
  EXPECT_EQ(Rows(second.platform_database, "SELECT count(*) FROM VLTCM"),
            std::vector<std::string>{"1"});
}

// TessaryS.ini holds the stored database password: only its owner may read it, however it is
// made (first, again over an older file with wider permissions, at a name that is a link) and
// whatever the umask.
TEST_F(InstallationTest, TheServerConfigurationIsReadableByItsOwnerOnly) {
  const fs::path ini = dir_ / "server" / "TessaryS.ini";
  const fs::path elsewhere = dir_ / "elsewhere.ini";
  struct Case {
    std::string_view what;
    std::function<void()> before;
  };
  const Case cases[] = {
      {"new", [] {}},
      {"over a file anyone may read",
       [&] {
         fs::create_directories(ini.parent_path());
         std::ofstream(ini) << "[DBE Setting]\nXXXXXX=old\n";
         fs::permissions(ini, fs::perms(0644));
       }},
      {"at a link",
       [&] {
         fs::create_directories(ini.parent_path());
         std::ofstream(elsewhere) << "not to be written\n";
         fs::permissions(elsewhere, fs::perms(0644));
         fs::create_symlink(elsewhere, ini);
       }},
  };
  // With umask 0 only the code can narrow the mode, so 0600 cannot come from the environment; the
  // old mask is restored after the loop.
  const mode_t old_umask = ::umask(0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from nothing, then before() puts the older file or the link in the way.
    fs::remove_all(dir_);
    c.before();
    const Installation inst = BuildInstallation({.directory = dir_, .password = "secret"});
    // The link is replaced by a file rather than followed, and the file it pointed to keeps its
    // text.
    EXPECT_FALSE(fs::is_symlink(inst.ini_file));
    EXPECT_EQ(fs::status(inst.ini_file).permissions(), fs::perms(0600));
    EXPECT_THAT(ReadAll(inst.ini_file), HasSubstr("XXXXXX=" + EncodeSQLSa("secret")));
    if (fs::exists(elsewhere)) {
      EXPECT_EQ(ReadAll(elsewhere), "not to be written\n");
    }
  }
  ::umask(old_umask);
}

TEST_F(InstallationTest, RefusesNamesThatCannotBeUsed) {
  struct Case {
    std::string_view what;
    InstallationOptions options;
    std::string_view message;
  };
  const Case cases[] = {
      {"no directory", {}, "directory"},
      {"platform name", {.directory = dir_, .platform_database = "A.B"}, "'A.B' is not a plain"},
      {"company name",
       {.directory = dir_, .companies = {{"C1", "D1;DROP", ""}}},
       "'D1;DROP' is not a plain"},
      {"empty id", {.directory = dir_, .companies = {{"", "D1", ""}}}, "has no id"},
      {"id twice",
       {.directory = dir_, .companies = {{"C1", "D1", ""}, {"C1", "D2", ""}}},
       "id C1 is given twice"},
      {"database twice",
       {.directory = dir_, .companies = {{"C1", "D1", ""}, {"C2", "D1", ""}}},
       "D1 is given twice"},
      {"platform clash",
       {.directory = dir_, .platform_database = "D1", .companies = {{"C1", "D1", ""}}},
       "platform database's name"},
  };
  // Each refused build must throw an Exception whose message names the broken rule.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THAT([&] { BuildInstallation(c.options); },
                ::testing::ThrowsMessage<Exception>(HasSubstr(c.message)));
  }
  EXPECT_FALSE(fs::exists(dir_));  // nothing written before the options were checked
}

TEST_F(InstallationTest, ReportsADirectoryThatCannotBeCreated) {
  // A regular file where a parent folder must go makes directory creation fail, which must surface
  // as the Fail message.
  fs::create_directories(dir_);
  std::ofstream(dir_ / "file") << "x";
  EXPECT_THAT([&] { BuildInstallation({.directory = dir_ / "file" / "inst"}); },
              ::testing::ThrowsMessage<Exception>(HasSubstr("cannot create directory")));
}

}  // namespace
}  // namespace tessary
