// LoadBatchServer and its holder, with two small sibling modules built for the test: one with
// the export GetSvrController and one without.

#include "batch/sibling_module.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "batch/base_batch.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;

// Whether a library of this path is mapped into the process.
bool Mapped(const fs::path& file) {
  std::ifstream maps("/proc/self/maps");
  std::ostringstream text;
  text << maps.rdbuf();
  return text.str().find(file.string()) != std::string::npos;
}

// Module directories A/ and B/S_PKG/, updates switched off, and a data module to load with.
class SiblingModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("sibling_module_test_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "A");
    fs::create_directories(dir_ / "B" / "S_PKG");
    std::ofstream(dir_ / "registry.reg") << "[HKEY_LOCAL_MACHINE\\Software\\PLOV\\Orbelin]\n"
                                         << "\"GoAhead\"=\"0\"\n";
    setenv("TESSARY_REGISTRY", (dir_ / "registry.reg").c_str(), 1);
    batch_.WorkDLLPath = {(dir_ / "A").string() + "\\", (dir_ / "B" / "S_PKG").string() + "\\"};
  }
  void TearDown() override {
    unsetenv("TESSARY_REGISTRY");
    fs::remove_all(dir_);
  }

  fs::path dir_;
  TdmBatch batch_;
};

TEST_F(SiblingModuleTest, TheFirstDirectorysModuleIsLoadedAndItsControllerRuns) {
  fs::copy_file(TEST_SIBLING, dir_ / "A" / "sorv99s.SO");
  fs::copy_file(TEST_SIBLING_NO_EXPORT, dir_ / "B" / "S_PKG" / "Sorv99S.so");
  std::unique_ptr<TBTSvr> server;
  ASSERT_TRUE(batch_.LoadBatchServer("Sorv99", server));
  ASSERT_TRUE(server && server->Controller);
  EXPECT_TRUE(Mapped(dir_ / "A" / "sorv99s.SO"));
  EXPECT_FALSE(Mapped(dir_ / "B" / "S_PKG" / "Sorv99S.so"));
  server->Controller->Execute(Variant());
  EXPECT_EQ(server->Controller->GetResultText(), u"sibling ran");

  // Every call loads the module once more; holders release independently, controller first.
  std::unique_ptr<TBTSvr> second;
  ASSERT_TRUE(batch_.LoadBatchServer("Sorv99", second));
  server.reset();
  EXPECT_TRUE(Mapped(dir_ / "A" / "sorv99s.SO"));
  EXPECT_EQ(second->Controller->GetResultText(), u"not run");
  second.reset();
  EXPECT_FALSE(Mapped(dir_ / "A" / "sorv99s.SO"));
}

TEST_F(SiblingModuleTest, ALibraryWithoutTheExportIsUnloadedAgain) {
  fs::copy_file(TEST_SIBLING_NO_EXPORT, dir_ / "B" / "S_PKG" / "Sorv99S.so");
  std::unique_ptr<TBTSvr> server;
  EXPECT_FALSE(batch_.LoadBatchServer("Sorv99", server));
  EXPECT_EQ(server, nullptr);
  EXPECT_FALSE(Mapped(dir_ / "B" / "S_PKG" / "Sorv99S.so"));
}

TEST_F(SiblingModuleTest, NoModuleNoLibraryOrNoDirectoriesGiveFalse) {
  std::unique_ptr<TBTSvr> server;
  EXPECT_FALSE(batch_.LoadBatchServer("Sorv99", server));
  std::ofstream(dir_ / "B" / "S_PKG" / "Sorv99S.so") << "not a library";
  EXPECT_FALSE(batch_.LoadBatchServer("Sorv99", server));
  batch_.WorkDLLPath.clear();
  EXPECT_FALSE(batch_.LoadBatchServer("Sorv99", server));
  EXPECT_EQ(server, nullptr);
}

}  // namespace
}  // namespace tessary
