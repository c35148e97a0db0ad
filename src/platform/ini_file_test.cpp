/*
 * Tests IniFile against one shared profile covering the parsing rules, against single damaged or
 * encoded texts, and against real files rewritten between reads. Each lookup passes a default
 * ("default" or 300) that no stored value uses, so an absent value can be told from a present one.
 */
#include "platform/ini_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace tessary {
namespace {

// Each line exercises one rule: duplicate names in both cases, quoting, a missing '=', comments,
// number forms, and an unclosed section at the end with no final newline.
constexpr std::string_view kProfile =
    "; installation settings\r\n"
    "orphan=before any section\r\n"
    "[CodePage]\r\n"
    "  UICodePage = 950  \r\n"
    "DBCodePage=936\r\n"
    "uicodepage=437\r\n"
    "[ DBE Setting ]\r\n"
    "MainAlias=\"Corvel Main\"\r\n"
    "Quoted='single'\r\n"
    "Doubled=\"\"x\"\"\r\n"
    "HalfQuoted=\"open\r\n"
    "Empty=\r\n"
    "Spaced Key = a = b \r\n"
    "no equals sign here\r\n"
    ";MainDBName=commented\r\n"
    "MainConnectionTimeOut=60\r\n"
    "Letters=12abc\r\n"
    "Hex=0x1F\r\n"
    "Dollar=$10\r\n"
    "Negative=-7\r\n"
    "Huge=99999999999\r\n"
    "TwoSigns=--5\r\n"
    "[codepage]\r\n"
    "DBCodePage=950\r\n"
    "[WorkDLLPath]\r\n"
    "Path2=\\lib\\\r\n"
    "path1=bin\r\n"
    "PATH2=E:\\mods\r\n"
    "[Unclosed\r\n"
    "Key=in unclosed";  // no final newline

TEST(IniFileTest, ReadsStringsWithProfileRules) {
  const IniFile ini = IniFile::Parse(kProfile);
  struct Case {
    std::string_view section, key, want;
  };
  constexpr Case kCases[] = {
      {"codepage", "UICODEPAGE", "950"},            // names without case, blanks trimmed
      {"CodePage", "DBCodePage", "936"},            // the first of two equal sections wins
      {"DBE Setting", "MainAlias", "Corvel Main"},  // section name trimmed, quotes stripped
      {"DBE Setting", "Quoted", "single"},
      {"DBE Setting", "Doubled", "\"x\""},  // only one pair of quotes
      {"DBE Setting", "HalfQuoted", "\"open"},
      {"DBE Setting", "Empty", ""},              // present but empty is not the default
      {"DBE Setting", "Spaced Key", "a = b"},    // the first "=" splits
      {"DBE Setting", "MainDBName", "default"},  // comment line
      {"DBE Setting", "no equals sign here", "default"},
      {"DBE Setting", "orphan", "default"},  // lines before any section belong nowhere
      {"Missing", "Key", "default"},
      {"Unclosed", "Key", "in unclosed"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.section) + "/" + std::string(c.key));
    EXPECT_EQ(ini.ReadString(c.section, c.key, "default"), c.want);
  }
  EXPECT_TRUE(ini.SectionExists("dbe setting"));
  EXPECT_FALSE(ini.SectionExists("Missing"));
}

TEST(IniFileTest, ReadsIntegersFallingBackOnAnythingElse) {
  const IniFile ini = IniFile::Parse(kProfile);
  struct Case {
    std::string_view key;
    int want;
  };
  // 300 is the default, so each row expecting 300 is a value that is absent, empty, non-numeric,
  // double-signed or past 32 bits; "0x1F" and "$10" are hexadecimal 31 and 16.
  constexpr Case kCases[] = {
      {"MainConnectionTimeOut", 60},
      {"Letters", 300},
      {"Hex", 31},
      {"Dollar", 16},
      {"Negative", -7},
      {"Huge", 300},
      {"TwoSigns", 300},
      {"Empty", 300},
      {"MainAlias", 300},
      {"Missing", 300},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(ini.ReadInteger("DBE Setting", c.key, 300), c.want);
  }
}

TEST(IniFileTest, ReadsAWholeSectionInFileOrder) {
  const IniFile ini = IniFile::Parse(kProfile);
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // The section is found without case, but all three keys stay, "PATH2" beside "Path2", in file
  // order and as written.
  EXPECT_EQ(ini.ReadSection("workdllpath"),
            (Pairs{{"Path2", "\\lib\\"}, {"path1", "bin"}, {"PATH2", "E:\\mods"}}));
  EXPECT_TRUE(ini.ReadSection("Missing").empty());
}

TEST(IniFileTest, ReadsDamagedTextAsFarAsItIsValid) {
  const std::string long_value(200000, 'v');
  struct Case {
    std::string name, content, want;
  };
  const Case cases[] = {
      {"bytes kept as stored", "[S]\nK=\xB2\xE2\xFF\x81\n", "\xB2\xE2\xFF\x81"},
      {"CR LF line ends", "[S]\r\nK=1\r\n", "1"},
      {"very long line", "[S]\nK=" + long_value + "\nL=2", long_value},
      {"NUL ends the text", std::string("[S]\nJ=1\0\nK=2\n", 13), "default"},
      {"UTF-8 byte-order mark", "\xEF\xBB\xBF[S]\nK=bom", "bom"},
      {"UTF-16 byte-order mark", std::string("\xFF\xFE[\0S\0]\0\n\0K\0=\0w\0", 16), "w"},
      {"empty file", "", "default"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IniFile::Parse(c.content).ReadString("S", "K", "default"), c.want);
  }
}

TEST(IniFileTest, ReadsFilesByStoredPathAnew) {
  // The process id in the directory name keeps concurrent test runs from sharing files.
  const auto dir =
      std::filesystem::temp_directory_path() / ("ini_file_test_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "TessaryS.ini").string();
  // Each ofstream temporary is closed at the end of its statement, so the file is complete before
  // it is read; the second write replaces the first and the new value must be seen.
  std::ofstream(file) << "[BATCH Setting]\nBATCHPath=/srv/log\n";
  EXPECT_EQ(ReadProfileString(file, "batch setting", "batchpath", ""), "/srv/log");
  std::ofstream(file) << "[BATCH Setting]\nBATCHPath=/srv/other\n";
  EXPECT_EQ(ReadProfileString(file, "BATCH Setting", "BATCHPath", ""), "/srv/other");

  EXPECT_EQ(ReadProfileString((dir / "missing.ini").string(), "S", "K", "fallback"), "fallback");
  EXPECT_EQ(ReadProfileString("", "S", "K", "fallback"), "fallback");
  // A directory holds no profile text, so reading it must give the default.
  EXPECT_EQ(ReadProfileString(dir.string(), "S", "K", "fallback"), "fallback");  // a directory
  // With no registry file, "Q:" has no mapping to an OS path, so Read must return an empty profile
  // without raising.
  setenv("TESSARY_REGISTRY", (dir / "no-registry.reg").c_str(), 1);  // no drive is mapped
  EXPECT_FALSE(IniFile::Read("Q:\\unmapped\\TessaryS.ini").SectionExists("BATCH Setting"));
  // Removing the override keeps it from reaching other tests in the same process.
  unsetenv("TESSARY_REGISTRY");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tessary
