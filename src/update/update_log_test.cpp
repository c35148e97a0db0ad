#include "update/update_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace tessary {
namespace {

namespace fs = std::filesystem;

// Where the update log of a host goes: beside a host that runs where it was built, in the
// installation's log directory for a host installed in an FHS tree.
TEST(UpdateLogTest, AnInstalledHostLogsIntoTheInstallationsLogDirectory) {
  const fs::path root = fs::temp_directory_path() / ("update-log-test-" + std::to_string(getpid()));
  fs::remove_all(root);
  for (const char* dir : {"build/bin", "usr/bin", "usr/lib/tessary", "odd/bin", "odd/lib",
                          "other/tools", "other/lib/tessary"}) {
    fs::create_directories(root / dir);
  }
  std::ofstream(root / "odd/lib/tessary") << "a file, not the library directory\n";
  const RegistryFile with_paths = RegistryFile::Parse(
      "[HKLM\\Software\\VLT\\Tessary]\n\"ServerPath\"=\"/srv/tessary/server\"\n");
  setenv("TMPDIR", (root / "tmp").c_str(), 1);

  struct Case {
    const char* host_dir;
    const RegistryFile& registry;
    std::string want;
  };
  const RegistryFile empty;
  const Case cases[] = {
      {"build/bin", with_paths, (root / "build/bin").string() + "\\Log"},
      {"usr/bin", with_paths, "/srv/tessary/server\\Log"},
      {"usr/bin", empty, (root / "tmp").string() + "\\Log"},
      {"odd/bin", with_paths, (root / "odd/bin").string() + "\\Log"},
      {"other/tools", with_paths, (root / "other/tools").string() + "\\Log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host_dir);
    EXPECT_EQ(UpdateLogDirectory(root / c.host_dir, c.registry), c.want);
  }
  unsetenv("TMPDIR");
  fs::remove_all(root);
}

}  // namespace
}  // namespace tessary
