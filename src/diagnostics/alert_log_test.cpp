/*
 * Tests the daily alert log against a scratch directory that a private registry file maps as drive
 * D:, so Windows-style bases such as "D:\Srv" land on real files. Each test builds logs with a
 * fixed clock through LogAt, or uses the process-wide functions, then reads the files back byte
 * for byte. The cases cover day rollover and the stamp format, failure without raising, refusal of
 * symbolic links, and the choice of base directory from registry values. They also cover process
 * and queue tags, notes for unmapped drives, and the layout of exception report blocks.
 */
#include "diagnostics/alert_log.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "platform/codepage.h"
#include "platform/exception.h"
#include "platform/paths.h"

namespace tessary {
namespace {

// Dereferences TryEncodeDateTime's result without a check, so callers must pass a valid date and
// time.
DateTime At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  return *TryEncodeDateTime({year, month, day, hour, minute, second, 0});
}

// Binary mode keeps the "\r\n" line ends exact for comparison; a missing file reads as an empty
// string.
std::string ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A scratch directory mapped as drive D: through a registry file of its own.
class AlertLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name in the directory name keep parallel runs and separate tests
    // from sharing files.
    dir_ = std::filesystem::temp_directory_path() /
           ("alert_log_test_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_ / "d");
    const auto reg = dir_ / "registry.reg";
    // Maps drive letter D to dir_/d; the log resolves "D:\..." bases through this mapping, which
    // is why expected files below sit under dir_ / "d".
    std::ofstream(reg) << "[HKEY_LOCAL_MACHINE\\Software\\VLT\\Tessary\\Drives]\n"
                       << "\"D\"=\"" << (dir_ / "d").string() << "\"\n";
    // Points the process at the private registry file for the length of the test; TearDown unsets
    // it before removing the directory.
    setenv("TESSARY_REGISTRY", reg.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("TESSARY_REGISTRY");
    std::filesystem::remove_all(dir_);
  }

  // A log whose clock is the given moment.
  AlertLog LogAt(std::string base, DateTime moment) {
    // The clock always returns the same moment, so the stamp and the day's file name are fixed for
    // every Write.
    return AlertLog(std::move(base), [moment] { return moment; });
  }

  std::filesystem::path dir_;
};

TEST_F(AlertLogTest, WritesStampedLinesIntoOneFilePerDay) {
  const AlertLog day1 = LogAt("D:\\Srv\\", At(2024, 12, 9, 13, 5, 7));
  // The base is kept as given, so its trailing backslash plus the added "\Log" gives a doubled
  // separator, yet the file still appears under dir_/d/Srv/Log below.
  EXPECT_EQ(day1.Directory(), "D:\\Srv\\\\Log");
  EXPECT_EQ(day1.FileName(At(2024, 12, 9, 13, 5, 7)),
            "D:\\Srv\\\\Log\\Alert_MiratoGenerator_20241209.log");
  EXPECT_TRUE(day1.Write("first"));
  // At exactly midnight the stamp carries only the date, "[2024/12/09]", and the percent sign is
  // written literally rather than read as a format.
  EXPECT_TRUE(LogAt("D:\\Srv\\", At(2024, 12, 9)).Write("at midnight, 100% sure"));
  // One second past midnight already moves the line to the next day's file, 20241210.
  EXPECT_TRUE(LogAt("D:\\Srv\\", At(2024, 12, 10, 0, 0, 1)).Write("next day"));

  const auto log_dir = dir_ / "d/Srv/Log";
  EXPECT_EQ(ReadAll(log_dir / "Alert_MiratoGenerator_20241209.log"),
            "[2024/12/09 13:05:07] first\r\n[2024/12/09] at midnight, 100% sure\r\n");
  EXPECT_EQ(ReadAll(log_dir / "Alert_MiratoGenerator_20241210.log"),
            "[2024/12/10 00:00:01] next day\r\n");
}

TEST_F(AlertLogTest, ReportsFailureInsteadOfRaising) {
  std::ofstream(dir_ / "d/file") << "a file where the log directory should be";
  // dir_/d/file is a regular file, so the Log directory beneath it cannot be created.
  EXPECT_FALSE(LogAt("D:\\file", At(2024, 1, 2)).Write("x"));
  // The registry file maps no drive Q.
  EXPECT_FALSE(LogAt("Q:\\unmapped", At(2024, 1, 2)).Write("x"));
  EXPECT_FALSE(AlertLog("D:\\Srv", nullptr).Write("x"));  // no clock
}

TEST_F(AlertLogTest, NeverAppendsThroughASymbolicLink) {
  namespace fs = std::filesystem;
  const auto log_dir = dir_ / "d/Srv/Log";
  fs::create_directories(log_dir);
  const auto victim = dir_ / "victim";
  std::ofstream(victim) << "keep";
  // A link to a file, a dangling link (which would create its target) and a link to a link.
  struct Case {
    const char* name;
    fs::path link_to;
  };
  const Case cases[] = {{"to a file", victim},
                        {"dangling", dir_ / "created-through-the-link"},
                        {"to a link", log_dir / "other"}};
  fs::create_symlink(victim, log_dir / "other");
  const fs::path file = log_dir / "Alert_MiratoGenerator_20240102.log";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(file);
    fs::create_symlink(c.link_to, file);
    // Each link form must be refused, and the link itself must still be in place afterwards.
    EXPECT_FALSE(LogAt("D:\\Srv", At(2024, 1, 2)).Write("planted"));
    EXPECT_TRUE(fs::is_symlink(file));
  }
  // None of the three links wrote into its target or created the dangling target.
  EXPECT_EQ(ReadAll(victim), "keep");
  EXPECT_FALSE(fs::exists(dir_ / "created-through-the-link"));
  // The update log goes the same way.
  EXPECT_FALSE(AppendLogLine("D:\\Srv\\Log", "D:\\Srv\\Log\\Alert_MiratoGenerator_20240102.log",
                             "planted\r\n"));
  EXPECT_EQ(ReadAll(victim), "keep");
  // A plain file at the name is appended to as before.
  fs::remove(file);
  // Once the link is gone, the same call creates an ordinary file; the midnight stamp again
  // carries only the date.
  EXPECT_TRUE(LogAt("D:\\Srv", At(2024, 1, 2)).Write("plain"));
  EXPECT_EQ(ReadAll(file), "[2024/01/02] plain\r\n");
}

TEST_F(AlertLogTest, TakesTheBaseFromTheRegistryThenTheTemporaryDirectory) {
  // TMPDIR points into the scratch directory so the fallback base is predictable.
  setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
  struct Case {
    std::string registry, want;
  };
  // In order: ClientPath wins over ServerPath; an empty ClientPath falls through to ServerPath,
  // whose trailing backslash gives "\\Log"; a key with neither value and an empty registry both
  // fall back to TMPDIR.
  const Case cases[] = {
      {"[HKLM\\Software\\VLT\\Tessary]\n\"ClientPath\"=\"D:\\\\Cli\"\n"
       "\"ServerPath\"=\"D:\\\\Srv\\\\\"\n",
       "D:\\Cli\\Log"},
      {"[HKLM\\Software\\VLT\\Tessary]\n\"ClientPath\"=\"\"\n\"ServerPath\"=\"D:\\\\Srv\\\\\"\n",
       "D:\\Srv\\\\Log"},
      {"[HKLM\\Software\\VLT\\Tessary]\n\"ProfileType\"=\"0\"\n",
       (dir_ / "tmp").string() + "\\Log"},
      {"", (dir_ / "tmp").string() + "\\Log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.registry);
    EXPECT_EQ(AlertLog::ForInstallation(RegistryFile::Parse(c.registry)).Directory(), c.want);
  }
  unsetenv("TMPDIR");
  // With TMPDIR unset the fallback is "/tmp", and the Unix path is joined to "\Log" as text.
  EXPECT_EQ(AlertLog::ForInstallation(RegistryFile()).Directory(), "/tmp\\Log");
}

TEST_F(AlertLogTest, TheProcesssLinesNameItsProcessAndQueue) {
  setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
  const std::string pid = std::to_string(getpid());
  struct Case {
    const char* queue;
    std::string want;
  };
  // With an empty queue the tag drops its queue part, and the text ends in the empty queue name,
  // hence "line for " before the line end.
  const Case cases[] = {
      {"Q7", "] (pid " + pid + ", queue Q7) line for Q7\r\n"},
      {"", "] (pid " + pid + ") line for \r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.queue);
    SetAlertLogQueue(c.queue);
    EXPECT_TRUE(WriteAlertLog(std::string("line for ") + c.queue));
    // The registry file from SetUp names no base, so ForInstallation resolves the same TMPDIR base
    // that the write used.
    const std::string text = ReadAll(ToOsPath(AlertLog::ForInstallation().FileName(Now())));
    EXPECT_NE(text.find(c.want), std::string::npos) << text;
  }
  // A report's lines are tagged alike; a log made for a given base is not.
  SetAlertLogQueue("Q8");
  // A null error writes only the header and the note, and both lines carry the tag.
  WriteExceptionReport(nullptr, "Load", "note");
  const std::string text = ReadAll(ToOsPath(AlertLog::ForInstallation().FileName(Now())));
  EXPECT_NE(text.find("(pid " + pid + ", queue Q8) Programer Message: note"), std::string::npos);
  // Clears the queue so that later tests in the process get lines without a queue part.
  SetAlertLogQueue("");
  unsetenv("TMPDIR");
}

TEST_F(AlertLogTest, AnUnmappedDriveIsPassedOverAndNamedInTheLog) {
  setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
  const std::string key = "[HKLM\\Software\\VLT\\Tessary]\n";
  struct Case {
    std::string registry, want_dir, want_note;
  };
  // The first case skips ClientPath on the unmapped drive Q and takes ServerPath on D; the second
  // has only a network share, which nothing maps, so the base falls back to TMPDIR.
  const Case cases[] = {
      {key + "\"ClientPath\"=\"Q:\\\\Cli\"\n\"ServerPath\"=\"D:\\\\Srv\"\n", "D:\\Srv\\Log",
       "\"ClientPath\" of [HKEY_LOCAL_MACHINE\\Software\\VLT\\Tessary] (\"Q:\\Cli\"): no mapping "
       "for drive Q: add \"Q\"=\"/some/dir\" under [HKEY_LOCAL_MACHINE\\Software\\VLT\\Tessary\\"
       "Drives]"},
      {key + "\"ServerPath\"=\"\\\\\\\\nas\\\\logs\"\n", (dir_ / "tmp").string() + "\\Log",
       "\"ServerPath\" of [HKEY_LOCAL_MACHINE\\Software\\VLT\\Tessary] (\"\\\\nas\\logs\"): no "
       "mapping for the network share \\\\nas\\logs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.registry);
    // Removes earlier logs so that each case's note is checked in a freshly opened file.
    std::filesystem::remove_all(dir_ / "d");
    std::filesystem::remove_all(dir_ / "tmp");
    const AlertLog log = AlertLog::ForInstallation(RegistryFile::Parse(c.registry));
    EXPECT_EQ(log.Directory(), c.want_dir);
    // Two writes go to the same file: the note must come with the first and not be repeated with
    // the second.
    EXPECT_TRUE(log.Write("one"));
    EXPECT_TRUE(log.Write("two"));
    const auto file = ToOsPath(log.FileName(Now()));
    const std::string text = ReadAll(file);
    EXPECT_NE(text.find(c.want_note), std::string::npos) << text;
    // The note opens the file once; the lines follow.
    EXPECT_EQ(text.find("not under registry value"), text.rfind("not under registry value"));
    EXPECT_NE(text.find("] one\r\n"), std::string::npos);
  }
  unsetenv("TMPDIR");
}

TEST_F(AlertLogTest, WritesReportBlocksByKindOfError) {
  const std::string stamp = "[2024/03/04 05:06:07] ";
  // Each header is framed by 34 hyphens on either side; an empty procedure name leaves the two
  // runs adjacent.
  const std::string hyphens(34, '-');
  // The report's Chinese text in code page 936, whatever the system's code page is.
  const std::string info = "\xD1\xB6\xCF\xA2\xD0\xC5\xCF\xA2:";
  const EngineError three("engine", {{17, "no server"}, {4060, "no database"}, {18456, "login"}});
  const EngineError none("engine");
  const OsError os("access denied", 5);
  const InOutError io("disk full", 112);
  const ConvertError convert("'$ZZ' is not 100% valid");
  const std::out_of_range foreign("index");
  struct Case {
    std::string name;
    const std::exception* error;
    std::string proc, note;
    std::vector<std::string> lines;  // one entry per written line, without stamps
  };
  // Engine sub-errors are numbered from 01 with code and message, then counted; " Open " keeps its
  // spaces; convert and foreign errors put kind and message into one written line with an inner
  // "\r\n", so only its first part is stamped; a blank procedure and a blank note are both left
  // out.
  const Case cases[] = {
      {"engine error",
       &three,
       "Load",
       "",
       {hyphens + " on Load " + hyphens, info,
        "EDBEngineError Error 01: Code: 17, Message: no server",
        "EDBEngineError Error 02: Code: 4060, Message: no database",
        "EDBEngineError Error 03: Code: 18456, Message: login", "ErrorMessage Count: 3"}},
      {"engine error without sub-errors",
       &none,
       "",
       "",
       {hyphens + hyphens, info, "ErrorMessage Count: 0"}},
      {"operating-system error",
       &os,
       " Open ",
       "note",
       {hyphens + " on  Open  " + hyphens, info,
        "EWin32Error Error 01: Code: 5, Message: access denied", "ErrorMessage Count: 1",
        "Programer Message: note"}},
      {"input/output error",
       &io,
       "",
       "",
       {hyphens + hyphens, info, "EInOutError Error 01: Code: 112, Message: disk full",
        "ErrorMessage Count: 1"}},
      {"other error of ours",
       &convert,
       "",
       " 50% ",
       {hyphens + hyphens, info,
        "Exception is EConvertError\r\nMessage 01: '$ZZ' is not 100% valid",
        "ErrorMessage Count: 1", "Programer Message:  50% "}},
      {"foreign error",
       &foreign,
       "",
       "",
       {hyphens + hyphens, info, "Exception is std::out_of_range\r\nMessage 01: index",
        "ErrorMessage Count: 1"}},
      {"no error",
       nullptr,
       "Save",
       "only a note",
       {hyphens + " on Save " + hyphens, "Programer Message: only a note"}},
      {"blank names", nullptr, " \t", "  ", {hyphens + hyphens}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // LogAt("D:") gives the directory "D:\Log", which the drive mapping places at dir_/d/Log.
    const auto file = dir_ / "d/Log/Alert_MiratoGenerator_20240304.log";
    // Removes the previous case's file so that each comparison sees a single block.
    std::filesystem::remove(file);
    LogAt("D:", At(2024, 3, 4, 5, 6, 7)).WriteExceptionReport(c.error, c.proc, c.note);
    std::string want;
    // Every line of a block gets the same stamp because the clock is fixed.
    for (const std::string& line : c.lines) want += stamp + line + "\r\n";
    EXPECT_EQ(ReadAll(file), want);
  }
}

}  // namespace
}  // namespace tessary
