/*
 * Tests for the server and client configuration readers against a scratch installation. Each
 * fixture test makes a private directory, writes a registry file that maps drive D: to a
 * subdirectory, and points TESSARY_REGISTRY at it. It then writes TessaryS.ini or TessaryC.ini
 * under D: and only after that constructs the reader, because construction reads everything at
 * once. Most readers get an in-memory RegistryFile and a system code page. Drive letters in those
 * registries are still resolved through the process registry file. The assertions pin defaults,
 * key parsing, error codes, code-page modes, path resolution and connection-string quoting.
 */
#include "config/tessary_ini.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "diagnostics/stored_password.h"
#include "platform/exception.h"

namespace tessary {
namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

// Header line of the Tessary key; prefixing registry text with it makes the following value lines
// belong to that key.
constexpr std::string_view kTessary = "[HKEY_LOCAL_MACHINE\\Software\\VLT\\Tessary]\n";

// A scratch installation: drive D: maps to <dir>/d through the process's registry file, which
// also sends the alert log into <dir>/d.
class InstallationTest : public ::testing::Test {
 protected:
  // The directory name carries the process id and the test name, so concurrent test processes and
  // successive tests never share files.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("tessary_ini_test_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_ / "d");
    std::ofstream(dir_ / "registry.reg") << "[HKEY_LOCAL_MACHINE\\Software\\VLT\\Tessary\\Drives]\n"
                                         << "\"D\"=\"" << (dir_ / "d").string() << "\"\n"
                                         << kTessary << "\"ServerPath\"=\"D:\\\\\"\n";
    // Overwrites any inherited value. Explicit registries such as ServerAt() carry no Drives key,
    // so D: only resolves through this file.
    setenv("TESSARY_REGISTRY", (dir_ / "registry.reg").c_str(), 1);
  }
  void TearDown() override {
    // Unset before the directory goes, so a later test never reads a registry file that has been
    // deleted.
    unsetenv("TESSARY_REGISTRY");
    std::filesystem::remove_all(dir_);
  }

  // Writes a file under drive D: ("Srv/TessaryS.ini").
  void WriteFile(const std::string& relative, std::string_view content) {
    // relative uses "/" because it is a host path under the directory that D: maps to.
    const auto file = dir_ / "d" / relative;
    std::filesystem::create_directories(file.parent_path());
    // Binary mode keeps "\n" exactly as written on every platform.
    std::ofstream(file, std::ios::binary) << content;
  }

  // The Tessary key with the given values, e.g. "\"ServerPath\"=\"D:\\\\Srv\"\n".
  static RegistryFile Registry(std::string_view values) {
    // Callers pass only value lines; the key header is supplied here.
    return RegistryFile::Parse(std::string(kTessary) + std::string(values));
  }
  // "D:\\\\Srv" in source is D:\\Srv in the .reg text and D:\Srv as a value. The reader adds the
  // trailing "\" (see "D:\\Srv\\" expected below). profile_type "0" keeps per-user profiles off.
  static RegistryFile ServerAt(std::string_view profile_type = "0") {
    return Registry("\"ServerPath\"=\"D:\\\\Srv\"\n\"ProfileType\"=\"" + std::string(profile_type) +
                    "\"\n");
  }
  // Callers that pass a path must escape it the same way, doubling each backslash twice.
  static RegistryFile ClientAt(std::string_view path = "D:\\\\Cli") {
    return Registry("\"ClientPath\"=\"" + std::string(path) + "\"\n");
  }

  std::filesystem::path dir_;
};

// Compares DBSettings cell by cell, kind and value.
void ExpectSettings(const TTessaryIniS& ini, const Variant (&want)[4][8]) {
  // ASSERT rather than EXPECT, so a missing table or wrong bounds stops before At() indexes into
  // it.
  ASSERT_TRUE(ini.DBSettings.IsArray());
  const VarArray& table = ini.DBSettings.Array();
  // Bound(1) is the row dimension and Bound(2) the column dimension; only the upper bounds are
  // checked.
  ASSERT_EQ(table.Bound(1).high, 3);
  ASSERT_EQ(table.Bound(2).high, 7);
  for (int row = 0; row < 4; ++row) {
    for (int col = 0; col < 8; ++col) {
      SCOPED_TRACE(std::to_string(row) + "," + std::to_string(col));
      // Kind is compared on its own, so a cell must match both its kind and its value.
      EXPECT_EQ(table.At({row, col}).Type(), want[row][col].Type());
      EXPECT_TRUE(table.At({row, col}).Equals(want[row][col]));
    }
  }
}

// With no TessaryS.ini, every key takes its default, and the module list is ServerPath + "S_PKG\".
TEST_F(InstallationTest, ServerDefaultsWithoutAFile) {
  const TTessaryIniS ini(ServerAt(), 936);
  EXPECT_EQ(ini.ErrorCode, "");
  EXPECT_EQ(ini.ServerPath, "D:\\Srv\\");
  EXPECT_EQ(ini.ProfilePath, "D:\\Srv\\");
  EXPECT_EQ(ini.IniFileName, "D:\\Srv\\TessaryS.ini");
  EXPECT_EQ(ini.UserName, "Default");
  EXPECT_EQ(ini.ProductVersion, "");
  EXPECT_EQ(ini.DBKind, 0);
  EXPECT_FALSE(ini.SupportCallBack);
  EXPECT_EQ(ini.SystemControlAddress, "");
  EXPECT_THAT(ini.WorkDLLPath, ElementsAre("D:\\Srv\\S_PKG\\"));

  // A default-constructed Variant is an unassigned cell; rows 2 and 3 use fewer than eight
  // columns.
  const Variant empty;
  const Variant want[4][8] = {
      {"Corvel", "sa", "", "MSSQL", "", "", 300, 3000},
      {"CorvelTemp", "sa", "", "PARADOX", "", "PostgreSQL", 300, 3000},
      {"", 211, 1024, "Chinese_Taiwan_Stroke_BIN", empty, empty, empty, empty},
      {"EDIDATA", "sa", "", empty, empty, empty, empty, empty},
  };
  ExpectSettings(ini, want);
}

TEST_F(InstallationTest, ServerReadsEveryKey) {
  // Section and key names are matched regardless of case ("[dbe setting]", "MAINUSERNAME"). Key
  // "XXXXXX" holds the main password as EncodeSQLSa produces it and reads back decoded.
  // "MainConnectionTimeOut=abc" is not a number and falls back to 300. "ClientSocketPort=x" falls
  // back to 1024. ComputerName loses its surrounding blanks.
  WriteFile("Srv/TessaryS.ini",
            "[ProductVersion]\nVersion=9.0\n"
            "[dbe setting]\n"
            "MAINUSERNAME=erp\n"
            "XXXXXX=" +
                EncodeSQLSa("s3cret") +
                "\n"
                "MainAlias=Main\nMainDBType=oracle\nMainDBName=Sales\nMainServerName=SQL01\n"
                "SystemControlAddress=   \nOtherSystemControlAddress=CTRL2\n"
                "MainConnectionTimeOut=abc\nMainCommandTimeOut=60\n"
                "TempAlias=T\nTempUserName=tu\nTempPassword=ZZ\nTempDBType=MSSQL\nTempDBName=tmp\n"
                "TempDriverName=SQL Server\nTempConnectionTimeOut=5\nTempCommandTimeOut=6\n"
                "SupportCallBack=1\n"
                "DataBaseCodeOrder=Chinese_PRC_BIN\n"
                "EctAlias=EDI\nEctUserName=eu\nEctPassword=B0986C\n"
                "[DBPasswordCtrl]\nComputerName=  pwhost  \nServerPort=2000\nClientSocketPort=x\n");
  const TTessaryIniS ini(ServerAt(), 936);
  EXPECT_EQ(ini.ProductVersion, "9.0");
  const Variant empty;
  // The temporary password "ZZ" cannot be decoded and yields kDecodeErrorMarker. The EDI password
  // is copied as stored, without decoding.
  const Variant want[4][8] = {
      {"Main", "erp", "s3cret", "oracle", "Sales", "SQL01", 300, 60},
      {"T", "tu", kDecodeErrorMarker, "MSSQL", "tmp", "SQL Server", 5, 6},
      {"pwhost", 2000, 1024, "Chinese_PRC_BIN", empty, empty, empty, empty},
      {"EDI", "eu", "B0986C", empty, empty, empty, empty, empty},  // taken as stored
  };
  ExpectSettings(ini, want);
  EXPECT_EQ(ini.DBKind, 1);
  EXPECT_EQ(ini.SystemControlAddress, "SQL01");  // blank: the main server
  EXPECT_EQ(ini.OtherSystemControlAddress, "CTRL2");
  EXPECT_FALSE(ini.SupportCallBack);  // read from DBPasswordCtrl only
  EXPECT_EQ(ini.GetMainServerName(), "SQL01");
  // The undecodable temporary password left its report in the installation's alert log.
  EXPECT_TRUE(std::filesystem::exists(dir_ / "d/Log"));
}

// MainDBType is matched regardless of case and trailing blanks ("DB2 " gives 2), but "Oracle9" is
// no Oracle. SupportCallBack is true for "yes", "TRUE", "y" and "1", and false for "T", "2" and
// "no".
TEST_F(InstallationTest, ServerFlagsAndDatabaseKinds) {
  struct Case {
    std::string_view type, callback;
    uint8_t kind;
    bool support;
  };
  constexpr Case kCases[] = {
      {"ORACLE", "yes", 1, true},  {"Oracle", "TRUE", 1, true}, {"db2", "y", 2, true},
      {"DB2 ", "1", 2, true},      {"MSSQL", "T", 0, false},    {"", "2", 0, false},
      {"Oracle9", "no", 0, false},
  };
  // Each case rewrites the same file and builds a new reader, so no state carries between cases.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.type);
    WriteFile("Srv/TessaryS.ini",
              "[DBE Setting]\nMainDBType=" + std::string(c.type) +
                  "\n[DBPasswordCtrl]\nSupportCallBack=" + std::string(c.callback) + "\n");
    const TTessaryIniS ini(ServerAt(), 936);
    EXPECT_EQ(ini.DBKind, c.kind);
    EXPECT_EQ(ini.SupportCallBack, c.support);
  }
}

// A missing key, or one only under another path, gives E;000015. A key with no or empty ServerPath
// leaves ErrorCode empty. In all four cases nothing from the file is read.
TEST_F(InstallationTest, RegistryProblemsLeaveTheSettingsUnread) {
  struct Case {
    std::string name;
    RegistryFile registry;
    std::string error;
  };
  // "other keys only" names a different key in the short HKLM spelling, so the Tessary key is
  // absent.
  const Case cases[] = {
      {"no registry key", RegistryFile(), "E;000015"},
      {"other keys only", RegistryFile::Parse("[HKLM\\Software\\VLT]\n\"ServerPath\"=\"D:\"\n"),
       "E;000015"},
      {"no path values", Registry("\"ProfileType\"=\"0\"\n"), ""},
      {"empty paths", Registry("\"ServerPath\"=\"\"\n\"ClientPath\"=\"\"\n"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The constructor has already tried once; ReadSettings() here checks that a second attempt
    // also gives false.
    TTessaryIniS ini(c.registry, 950);
    EXPECT_FALSE(ini.ReadSettings());
    EXPECT_EQ(ini.ErrorCode, c.error);
    EXPECT_TRUE(ini.DBSettings.IsEmpty());
    EXPECT_EQ(ini.IniFileName, "");
    EXPECT_TRUE(ini.WorkDLLPath.empty());
    // The code-page fields are set from the system code page before the registry is consulted, so
    // even a failed read reports 950 with UIConvertMode 2.
    EXPECT_EQ(ini.SysCodePage, "950");
    EXPECT_EQ(ini.UICodePage, "950");
    EXPECT_EQ(ini.UIConvertMode, 2);
    EXPECT_THAT([&] { ini.GetConnectionString(); },
                ThrowsMessage<Exception>(HasSubstr("server configuration could not be read")));

    // The client reader reports the same error code for the same registry and leaves its server
    // table unassigned.
    const TTessaryIniC client(c.registry, 950);
    EXPECT_EQ(client.ErrorCode, c.error);
    EXPECT_TRUE(client.Servers.IsEmpty());
  }
}

// FileProblem messages are matched as substrings. Paths in them are resolved host paths, so d plus
// "/Gone" stands for D:\Gone.
TEST_F(InstallationTest, FileProblemNamesTheSettingOrTheFileToFix) {
  WriteFile("Srv/TessaryS.ini", "[DBE Setting]\nMainDBName=X\n");
  WriteFile("Plain", "a file");
  WriteFile("Empty/readme", "no configuration here");
  struct Case {
    std::string name;
    RegistryFile registry;
    std::string problem;  // "" when the file is found
  };
  // Host directory behind D:, used to build the resolved paths the messages must contain.
  const std::string d = (dir_ / "d").string();
  const Case kCases[] = {
      {"found", ServerAt(), ""},
      {"no key", RegistryFile::Parse(""),
       "the registry key " + std::string(kTessaryKey) + " is missing (E;000015)"},
      {"empty", Registry("\"ServerPath\"=\"\"\n"),
       "the registry value \"ServerPath\" of " + std::string(kTessaryKey) + " is empty"},
      {"missing directory", Registry("\"ServerPath\"=\"D:\\\\Gone\"\n"),
       "\"ServerPath\" of " + std::string(kTessaryKey) + " names no directory: " + d + "/Gone"},
      {"a file", Registry("\"ServerPath\"=\"D:\\\\Plain\"\n"),
       "names a file, not a directory: " + d + "/Plain"},
      {"no file", Registry("\"ServerPath\"=\"D:\\\\Empty\"\n"),
       "the server configuration file " + d + "/Empty/TessaryS.ini does not exist"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const TTessaryIniS ini(c.registry, 936);
    if (c.problem.empty()) {
      EXPECT_EQ(ini.FileProblem(), "");
    } else {
      EXPECT_THAT(ini.FileProblem(), HasSubstr(c.problem));
    }
  }
}

TEST_F(InstallationTest, AnUnmappedDriveOrShareIsNamedWithTheKeyToAdd) {
  // The message shows ServerPath with the trailing "\" already added and names the Drives key
  // under which the missing mapping belongs.
  EXPECT_THAT([&] { TTessaryIniS(Registry("\"ServerPath\"=\"Q:\\\\Srv\"\n"), 936); },
              ThrowsMessage<Exception>(AllOf(
                  HasSubstr("registry value \"ServerPath\" of [HKEY_LOCAL_MACHINE\\Software\\VLT"
                            "\\Tessary] is \"Q:\\Srv\\\": no mapping for drive Q: add \"Q\"="),
                  HasSubstr("under [HKEY_LOCAL_MACHINE\\Software\\VLT\\Tessary\\Drives]"))));
  // Escaped twice, this client path is the share \\nas\cli. Shares need a mapping just as drives
  // do.
  EXPECT_THAT([&] { TTessaryIniC(ClientAt("\\\\\\\\nas\\\\cli"), 936); },
              ThrowsMessage<Exception>(
                  AllOf(HasSubstr("\"ClientPath\""), HasSubstr("the network share \\\\nas\\cli"))));
  // A mapped drive reads as before.
  EXPECT_EQ(TTessaryIniS(ServerAt(), 936).ServerPath, "D:\\Srv\\");
}

TEST_F(InstallationTest, ProcessRegistryFileMissingOrMalformed) {
  // A registry file that does not exist is treated as a missing key, not as an error.
  setenv("TESSARY_REGISTRY", (dir_ / "absent.reg").c_str(), 1);
  EXPECT_EQ(TTessaryIniS().ErrorCode, "E;000015");
  EXPECT_EQ(TTessaryIniC().ErrorCode, "E;000015");

  // The third line opens a key without a closing "]"; the exception names the file and that line.
  std::ofstream(dir_ / "bad.reg") << kTessary << "\"ServerPath\"=\"D:\\\\Srv\"\n[HKLM\\Broken\n";
  setenv("TESSARY_REGISTRY", (dir_ / "bad.reg").c_str(), 1);
  EXPECT_THAT([] { TTessaryIniS(); },
              ThrowsMessage<Exception>(HasSubstr("bad.reg: line 3: missing ']'")));

  // Pointing back at the fixture file shows that the earlier failures left no state behind.
  setenv("TESSARY_REGISTRY", (dir_ / "registry.reg").c_str(), 1);
  EXPECT_EQ(TTessaryIniS().ServerPath, "D:\\");
}

// With ProfileType "1" the account name becomes UserName even when no profile file exists. Then
// ProfilePath and IniFileName fall back to the installation directory.
TEST_F(InstallationTest, PerUserProfileFallsBackToTheInstallationFile) {
  const std::string account = AccountName();
  const std::string profile_dir = "D:\\Srv\\Profile\\" + account + "\\";
  {
    const TTessaryIniS ini(ServerAt("1"), 936);
    EXPECT_EQ(ini.UserName, account);
    EXPECT_EQ(ini.ProfilePath, "D:\\Srv\\");
    EXPECT_EQ(ini.IniFileName, "D:\\Srv\\TessaryS.ini");
  }
  // Both files now exist, so the per-user one must win ("user" rather than "shared").
  WriteFile("Srv/Profile/" + account + "/TessaryS.ini", "[ProductVersion]\nVersion=user\n");
  WriteFile("Srv/TessaryS.ini", "[ProductVersion]\nVersion=shared\n");
  {
    const TTessaryIniS ini(ServerAt("1"), 936);
    EXPECT_EQ(ini.ProfilePath, profile_dir);
    EXPECT_EQ(ini.IniFileName, profile_dir + "TessaryS.ini");
    EXPECT_EQ(ini.ProductVersion, "user");
    // Module directories resolve against ServerPath, not ProfilePath.
    EXPECT_THAT(ini.WorkDLLPath, ElementsAre("D:\\Srv\\S_PKG\\"));  // still the server's
  }
  // Both "0" and an empty ProfileType turn per-user profiles off; the value is kept as read.
  for (const std::string_view off : {"0", ""}) {
    SCOPED_TRACE(off);
    const TTessaryIniS ini(ServerAt(off), 936);
    EXPECT_EQ(ini.ProfileType, off);
    EXPECT_EQ(ini.UserName, "Default");
    EXPECT_EQ(ini.ProductVersion, "shared");
  }
  WriteFile("Cli/Profile/" + account + "/TessaryC.ini", "[Client Components]\nLangType=CHT\n");
  // For the client, ProfileType "2" also selects the per-user file.
  const TTessaryIniC client(Registry("\"ClientPath\"=\"D:\\\\Cli\\\\\"\n\"ProfileType\"=\"2\"\n"),
                            936);
  EXPECT_EQ(client.ClientPath, "D:\\Cli\\");
  EXPECT_EQ(client.IniFileName, "D:\\Cli\\Profile\\" + account + "\\TessaryC.ini");
  EXPECT_EQ(client.LangType, "CHT");
}

// Unsetting LC_ALL and LC_MESSAGES lets LANG alone name the locale. Any non-Chinese language gives
// 437. C and POSIX fall back to the reduced system code page, which is 936 here.
TEST_F(InstallationTest, WithoutUICodePageTheLocalesLanguageChooses) {
  struct Case {
    const char* lang;  // LANG, with LC_ALL and LC_MESSAGES unset
    std::string_view file;
    std::string_view ui;
  };
  constexpr Case kCases[] = {
      {"en_US.UTF-8", "", "437"},
      {"fr_FR.UTF-8", "", "437"},
      {"zh_TW.UTF-8", "", "950"},
      {"zh_CN.UTF-8", "", "936"},
      {"C.UTF-8", "", "936"},
      {"POSIX", "", "936"},
      {"en_US.UTF-8", "UICodePage=936\n", "936"},  // the file's setting wins
  };
  // Returns nullopt for an unset variable, so the final restore can tell "unset" apart from "set
  // to empty".
  const auto saved = [](const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  // Saved before the loop changes them and put back after it, so later tests see the original
  // locale.
  const auto all = saved("LC_ALL"), messages = saved("LC_MESSAGES"), lang = saved("LANG");
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.lang) + " " + std::string(c.file));
    setenv("LANG", c.lang, 1);
    WriteFile("Srv/TessaryS.ini", "[CodePage]\n" + std::string(c.file));
    WriteFile("Cli/TessaryC.ini", "[CodePage]\n" + std::string(c.file));
    // The system code page (the texts inside) stays as the codeset makes it.
    const TTessaryIniS server(ServerAt(), 936);
    const TTessaryIniC client(ClientAt(), 936);
    EXPECT_EQ(server.SysCodePage, "936");
    EXPECT_EQ(server.UICodePage, c.ui);
    EXPECT_EQ(client.UICodePage, c.ui);
  }
  // Each variable is restored to its saved value or unset again if it had none.
  for (const auto& [name, value] :
       {std::pair{"LC_ALL", all}, {"LC_MESSAGES", messages}, {"LANG", lang}}) {
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
}

// Example: with system 950, a file setting UI 936 and DB 950 gives SysCodePage "950".
// UIConvertMode is 4 (GB interface on a Big5 system) and DBConvertMode 1 (GB interface, Big5
// data). System 1252 reduces to "437". When UI and DB pages are equal, the DB mode is 0, as in the
// 437 case with both at 950. " 936 " is trimmed.
TEST_F(InstallationTest, CodePagesAndConversionModes) {
  struct Case {
    int system;
    std::string_view file;  // the [CodePage] section's lines
    std::string_view sys, ui, db;
    uint8_t ui_mode, db_mode;
  };
  constexpr Case kCases[] = {
      {1252, "", "437", "437", "936", 0, 0},
      {936, "", "936", "936", "936", 0, 0},
      {950, "", "950", "950", "936", 2, 2},
      {950, "UICodePage=936\nDBCodePage=950\n", "950", "936", "950", 4, 1},
      {936, "UICodePage=950\n", "936", "950", "936", 2, 2},
      {936, "DBCodePage=950\n", "936", "936", "950", 0, 1},
      {437, "UICodePage=950\nDBCodePage=950\n", "437", "950", "950", 2, 0},
      {936, "UICodePage= 936 \nDBCodePage=437\n", "936", "936", "437", 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.system) + " " + std::string(c.file));
    WriteFile("Srv/TessaryS.ini", "[CodePage]\n" + std::string(c.file));
    WriteFile("Cli/TessaryC.ini", "[CodePage]\n" + std::string(c.file));
    const TTessaryIniS server(ServerAt(), c.system);
    const TTessaryIniC client(ClientAt(), c.system);
    EXPECT_EQ(server.SysCodePage, c.sys);
    EXPECT_EQ(server.UICodePage, c.ui);
    EXPECT_EQ(server.DBCodePage, c.db);
    EXPECT_EQ(server.UIConvertMode, c.ui_mode);
    EXPECT_EQ(server.DBConvertMode, c.db_mode);
    EXPECT_EQ(client.SysCodePage, c.sys);
    EXPECT_EQ(client.UICodePage, c.ui);
    EXPECT_EQ(client.DBCodePage, c.db);
    EXPECT_EQ(client.UIConvertMode, c.ui_mode);
    EXPECT_EQ(client.DBConvertMode, c.db_mode);
  }
}

// A drive letter, including the drive-relative "e:rel\", a full share or a POSIX root keeps a path
// as is. "\\nas\" has no share name, so it counts as starting with "\": one "\" is dropped and
// base + "\nas\" gives "D:\Srv\\nas\". "1:" is no drive letter, and "" gives the base.
TEST(ExpandPathTest, KeepsPathsWithADriveAndResolvesTheRest) {
  struct Case {
    std::string_view path, want;
  };
  constexpr Case kCases[] = {
      {"E:\\mods\\", "E:\\mods\\"},
      {"e:rel\\", "e:rel\\"},
      {"\\\\nas\\share\\x\\", "\\\\nas\\share\\x\\"},
      {"\\\\nas\\share", "\\\\nas\\share"},
      {"/opt/mods\\", "/opt/mods\\"},
      {"\\lib\\", "D:\\Srv\\lib\\"},
      {"bin\\", "D:\\Srv\\bin\\"},
      {"\\\\nas\\", "D:\\Srv\\\\nas\\"},  // no share name: not a share
      {"1:\\x", "D:\\Srv\\1:\\x"},        // not a drive letter
      {"", "D:\\Srv\\"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ExpandPath(c.path, "D:\\Srv\\"), c.want);
  }
}

TEST_F(InstallationTest, ModuleDirectoriesInFileOrder) {
  // Key names do not matter (Path1 here, P for the client); values keep the file's order. Each
  // value gets a trailing "\" when it lacks one ("E:\mods" becomes "E:\mods\").
  WriteFile("Srv/TessaryS.ini",
            "[WorkDLLPath]\nPath1=bin\nPath2=\\lib\\\nPath3=E:\\mods\nPath4=\\\\nas\\share\\x\n"
            "Path5=/opt/mods\n");
  const TTessaryIniS ini(ServerAt(), 936);
  EXPECT_THAT(ini.WorkDLLPath, ElementsAre("D:\\Srv\\bin\\", "D:\\Srv\\lib\\", "E:\\mods\\",
                                           "\\\\nas\\share\\x\\", "/opt/mods\\"));
  // The prior "old" entry must vanish, since assignment replaces rather than appends.
  std::vector<std::string> destination = {"old"};
  ini.AssignWorkDLLPath(destination);
  EXPECT_EQ(destination, ini.WorkDLLPath);

  // Client module directories resolve against ClientPath.
  WriteFile("Cli/TessaryC.ini", "[WorkDLLPath]\nP=x\n");
  EXPECT_THAT(TTessaryIniC(ClientAt(), 936).WorkDLLPath, ElementsAre("D:\\Cli\\x\\"));
}

// Unset keys give user sa, an empty password and timeouts 300 and 3000. MainDBType leaves the
// provider unchanged.
TEST_F(InstallationTest, ConnectionStringOfTheMainDatabase) {
  struct Case {
    std::string name, file, want;
  };
  const Case cases[] = {
      {"defaults", "[DBE Setting]\nMainDBName=Sales\nMainServerName=SQL01\n",
       "Provider=SQLOLEDB.1;Password=;Persist Security Info=True;User ID=sa;Initial Catalog=Sales;"
       "Data Source=SQL01;Auto Translate=False;Connect Timeout=300;"
       "Extended Properties=\"Command Timeout=3000\""},
      {"all set, Oracle type",
       "[DBE Setting]\nXXXXXX=" + EncodeSQLSa("pw") +
           "\nMainUserName=erp\nMainDBType=ORACLE\nMainDBName=D1\nMainServerName=/srv/data\n"
           "MainConnectionTimeOut=15\nMainCommandTimeOut=30\n",
       "Provider=SQLOLEDB.1;Password=pw;Persist Security Info=True;User ID=erp;Initial Catalog=D1;"
       "Data Source=/srv/data;Auto Translate=False;Connect Timeout=15;"
       "Extended Properties=\"Command Timeout=30\""},
      // Values that would end early or lose blanks are quoted so that they read back whole.
      {"separators in values",
       "[DBE Setting]\nXXXXXX=" + EncodeSQLSa("a;b") +
           "\nMainUserName=\" x\"\nMainDBName=" + "'q\n",
       "Provider=SQLOLEDB.1;Password=\"a;b\";Persist Security Info=True;User ID=\" x\";"
       "Initial Catalog=\"'q\";Data Source=;Auto Translate=False;Connect Timeout=300;"
       "Extended Properties=\"Command Timeout=3000\""},
      {"both quotes", "[DBE Setting]\nXXXXXX=" + EncodeSQLSa("\"a'b;") + "\nMainUserName=x\"y\n",
       "Provider=SQLOLEDB.1;Password=\"\"\"a'b;\";Persist Security Info=True;User ID=x\"y;"
       "Initial Catalog=;Data Source=;Auto Translate=False;Connect Timeout=300;"
       "Extended Properties=\"Command Timeout=3000\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile("Srv/TessaryS.ini", c.file);
    EXPECT_EQ(TTessaryIniS(ServerAt(), 936).GetConnectionString(), c.want);
  }
}

TEST_F(InstallationTest, ClientDefaultsWithoutAFile) {
  const TTessaryIniC ini(Registry("\"ClientPath\"=\"D:\\\\Cli\\\\\"\n"), 936);
  EXPECT_EQ(ini.ErrorCode, "");
  EXPECT_EQ(ini.IniFileName, "D:\\Cli\\TessaryC.ini");
  EXPECT_EQ(ini.LangType, "ENG");
  EXPECT_EQ(ini.ProductVersion, "");
  EXPECT_EQ(ini.CreateGifBeforeSendQX, "Y");
  EXPECT_EQ(ini.AutoCheckNewMsg, "1");
  EXPECT_EQ(ini.CheckInterval, "1");
  EXPECT_EQ(ini.PopupMsg, "1");
  EXPECT_EQ(ini.LoginCheck, "0");
  EXPECT_FALSE(ini.SupportCallBack);
  EXPECT_THAT(ini.WorkDLLPath, ElementsAre("D:\\Cli\\C_PKG\\"));
  ASSERT_TRUE(ini.Servers.IsArray());
  EXPECT_EQ(ini.Servers.Array().Bound(2).high, 0);
  EXPECT_EQ(ini.Servers.Array().At({0, 0}).ToText(), "127.0.0.1");
  EXPECT_EQ(ini.Servers.Array().At({1, 0}).ToInt(), 211);
}

// ComputerName splits on ";" and trailing empty entries are dropped. Blanks inside entries
// survive, while the line as a whole is trimmed. ";;" still yields one empty name, but a blank
// value, ";" or nothing gives E;000016.
TEST_F(InstallationTest, ClientServerList) {
  struct Case {
    std::string_view names;  // the ComputerName line
    std::vector<std::string> want;
    std::string_view error;
  };
  const Case cases[] = {
      {"ComputerName=APP1;APP2;", {"APP1", "APP2"}, ""},
      {"ComputerName=A;;B", {"A", "", "B"}, ""},
      {"ComputerName= A ; B ", {"A ", " B"}, ""},
      {"ComputerName=APP1;;", {"APP1"}, ""},
      {"ComputerName=;;", {""}, ""},
      {"ComputerName=   ", {}, "E;000016"},
      {"ComputerName=;", {}, "E;000016"},
      {"ComputerName=", {}, "E;000016"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names);
    WriteFile("Cli/TessaryC.ini",
              "[Server Information]\n" + std::string(c.names) +
                  "\nServerPort=3000\nSupportCallBack=yes\n"
                  "[WorkDLLPath]\nP1=bin\n[UserDefine]\nCreateGifBeforeSendQX=N\n");
    TTessaryIniC ini(ClientAt(), 936);
    EXPECT_EQ(ini.ErrorCode, c.error);
    // A second read gives false exactly when the server list is judged empty.
    EXPECT_EQ(ini.ReadSettings(), c.error.empty());
    EXPECT_TRUE(ini.SupportCallBack);
    EXPECT_EQ(ini.CreateGifBeforeSendQX, "N");  // every key is read before the list is judged
    if (!c.error.empty()) {
      EXPECT_TRUE(ini.Servers.IsEmpty());
      // On E;000016 the module entries stay as raw key=value lines and Servers stays unassigned.
      EXPECT_THAT(ini.WorkDLLPath, ElementsAre("P1=bin"));  // left unresolved
      continue;
    }
    EXPECT_THAT(ini.WorkDLLPath, ElementsAre("D:\\Cli\\bin\\"));
    const VarArray& servers = ini.Servers.Array();
    // Bound(2).Count() is the number of servers; every server shares the single ServerPort.
    ASSERT_EQ(servers.Bound(2).Count(), static_cast<int>(c.want.size()));
    EXPECT_EQ(servers.Bound(1).high, 1);
    for (int i = 0; i < static_cast<int>(c.want.size()); ++i) {
      EXPECT_EQ(servers.At({0, i}).ToText(), c.want[i]);
      EXPECT_EQ(servers.At({1, i}).ToInt(), 3000);
    }
  }
}

}  // namespace
}  // namespace tessary
