// tessary-batch refuses what it cannot run with a message that says what to fix and exit
// status 2, and never crashes on it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "demo/demo_company.h"
#include "host_process.h"
#include "temp_dir.h"

namespace tessary::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class HostCommandTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    registry_ = demo::BuildDemoInstallation(dir_ / "inst", {.documents = 10})
                    .installation.registry_file.string();
  }
  HostResult RunWith(std::vector<std::string> args) {
    args.insert(args.begin(), {"run", "--registry", registry_});
    return RunHost(args, dir_);
  }

  std::string registry_;
};

TEST_F(HostCommandTest, ParametersNestedTooDeeplyAreRefused) {
  for (const size_t levels : {33u, 40000u}) {
    SCOPED_TRACE(levels);
    const HostResult r =
        RunWith({"--params", std::string(levels, '[') + std::string(levels, ']')});
    EXPECT_EQ(r.status, 2) << r.output << r.errors;
    EXPECT_THAT(r.errors, HasSubstr("nests arrays more than 32 levels deep"));
  }
}

}  // namespace
}  // namespace tessary::e2e
