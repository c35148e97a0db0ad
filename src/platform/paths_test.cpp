/*
 * Checks the path layer against a registry file written for each test, which maps drive D into a
 * temporary directory and the share \\nas\share to /mnt/nas. The tests cover mapping of drives,
 * shares and plain texts, the errors for unmapped ones, directory creation and file tests, lookup
 * without case, and the text helpers.
 */
#include "platform/paths.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>

#include "platform/exception.h"

namespace tessary {
namespace {

using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

class PathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("paths_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    const auto reg = dir_ / "registry.reg";
    // The share name is written with .reg escaping, so reading it back gives "\\nas\share".
    std::ofstream(reg) << "[HKEY_LOCAL_MACHINE\\Software\\VLT\\Tessary\\Drives]\n"
                       << "\"D\"=\"" << dir_.string() << "/d\"\n"
                       << "\"\\\\\\\\nas\\\\share\"=\"/mnt/nas\"\n";
    // This overrides TESSARY_REGISTRY for the test; TearDown unsets it.
    setenv("TESSARY_REGISTRY", reg.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("TESSARY_REGISTRY");
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
};

TEST_F(PathsTest, MapsDrivesSharesAndPosixPaths) {
  EXPECT_EQ(ToOsPath("d:\\Srv\\TessaryS.ini"), dir_ / "d/Srv/TessaryS.ini");
  EXPECT_EQ(ToOsPath("D:"), dir_ / "d");
  // Share names compare without case, so "NAS" finds the "nas" entry.
  EXPECT_EQ(ToOsPath("\\\\NAS\\share\\x\\y.dll"), std::filesystem::path("/mnt/nas/x/y.dll"));
  EXPECT_EQ(ToOsPath("/srv/tessary\\Log"), std::filesystem::path("/srv/tessary/Log"));
  // A leading backslash with no drive is the root of this machine, not of a mapped drive.
  EXPECT_EQ(ToOsPath("\\Log\\a.log"), std::filesystem::path("/Log/a.log"));
  EXPECT_EQ(ToOsPath("rel\\a"), std::filesystem::path("rel/a"));
  EXPECT_THAT([] { ToOsPath("Q:\\x"); },
              ThrowsMessage<Exception>(HasSubstr("no mapping for drive Q")));
  EXPECT_THAT([] { ToOsPath("\\\\other\\s\\x"); },
              ThrowsMessage<Exception>(HasSubstr("network share")));
  // FileExists swallows the mapping error and reports the file as absent.
  EXPECT_FALSE(FileExists("Q:\\x"));
}

TEST_F(PathsTest, CreatesDirectoriesAndTestsFiles) {
  EXPECT_FALSE(DirectoryExists("D:\\a\\b"));
  // A trailing backslash is accepted. The call returns true because the directory exists
  // afterwards.
  EXPECT_TRUE(ForceDirectories("D:\\a\\b\\"));
  EXPECT_TRUE(DirectoryExists("D:\\a\\b"));
  std::ofstream(dir_ / "d/a/b/f.txt") << "x";
  EXPECT_TRUE(FileExists("D:\\a\\b\\f.txt"));
  EXPECT_FALSE(FileExists("D:\\a\\b"));
  EXPECT_FALSE(ForceDirectories(""));
}

TEST_F(PathsTest, FindsNamesWithoutCaseButPrefersTheExactSpelling) {
  std::filesystem::create_directories(dir_ / "Pub" / "Mods");
  std::ofstream(dir_ / "Pub" / "Mods" / "Sorv07S.so") << "x";
  std::ofstream(dir_ / "Pub" / "Mods" / "sorv07s.SO.zip") << "x";
  std::ofstream(dir_ / "Pub" / "Mods" / "SORV07S.SO.ZIP") << "x";
  EXPECT_EQ(FindWithoutCase(dir_ / "pub" / "mods" / "sorv07s.so"), dir_ / "Pub/Mods/Sorv07S.so");
  // Other casings exist alongside it, but the exact spelling is present and is the one returned.
  EXPECT_EQ(FindWithoutCase(dir_ / "Pub" / "Mods" / "SORV07S.SO.ZIP"),
            dir_ / "Pub/Mods/SORV07S.SO.ZIP");
  // "none.so" matches nothing, so the path comes back as given, "pub" included.
  EXPECT_EQ(FindWithoutCase(dir_ / "pub" / "none.so"), dir_ / "pub" / "none.so");
}

TEST(PathTextTest, SplitsNames) {
  EXPECT_EQ(ExtractFilePath("D:\\Srv\\a.ini"), "D:\\Srv\\");
  EXPECT_EQ(ExtractFileName("D:\\Srv\\a.ini"), "a.ini");
  EXPECT_EQ(ExtractFileName("a.ini"), "a.ini");
  EXPECT_EQ(IncludeTrailingBackslash("D:\\Srv"), "D:\\Srv\\");
  EXPECT_EQ(IncludeTrailingBackslash("D:\\Srv\\"), "D:\\Srv\\");
}

}  // namespace
}  // namespace tessary
