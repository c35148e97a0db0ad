/*
 * Checks both ways MessageDlg answers. With no handler it returns the default and logs a line
 * under the registry's ServerPath. With a handler installed, the offered buttons go to the handler
 * and its answer is returned, until an empty handler removes it.
 */
#include "diagnostics/message_box.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace tessary {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(MessageBoxTest, NobodyAnswersOnAServerSoTheDefaultIsTakenAndTheTextLogged) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("message_box_test_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // ServerPath names the scratch directory, so the installation log lands in dir/Log.
  std::ofstream(dir / "registry.reg") << "[HKEY_LOCAL_MACHINE\\Software\\VLT\\Tessary]\n"
                                      << "\"ServerPath\"=\"" << dir.string() << "\"\n";
  setenv("TESSARY_REGISTRY", (dir / "registry.reg").c_str(), 1);

  EXPECT_EQ(MessageDlg("DownLoad new file[x] failed. 404",
                       {DialogButton::kAbort, DialogButton::kRetry}, DialogButton::kAbort),
            DialogButton::kAbort);
  std::filesystem::directory_iterator logs(dir / "Log");
  // At least one day's file must exist; only the first one found is read.
  ASSERT_NE(logs, std::filesystem::directory_iterator());
  std::ostringstream text;
  text << std::ifstream(logs->path()).rdbuf();
  EXPECT_THAT(
      text.str(),
      HasSubstr("Message box [Abort/Retry] answered Abort: DownLoad new file[x] failed. 404"));

  unsetenv("TESSARY_REGISTRY");
  std::filesystem::remove_all(dir);
}

TEST(MessageBoxTest, AHandlerAnswersInsteadUntilItIsRemoved) {
  std::vector<DialogButton> offered;
  SetMessageBoxHandler(
      [&](std::string_view, const std::vector<DialogButton>& buttons, DialogButton) {
        offered = buttons;
        return DialogButton::kRetry;
      });
  EXPECT_EQ(
      MessageDlg("again?", {DialogButton::kAbort, DialogButton::kRetry}, DialogButton::kAbort),
      DialogButton::kRetry);
  EXPECT_THAT(offered, ElementsAre(DialogButton::kAbort, DialogButton::kRetry));
  // Installing an empty handler returns the replaced lambda, which is non-empty, and removes it
  // before the captured offered vector goes out of scope.
  EXPECT_TRUE(SetMessageBoxHandler({}));
}

}  // namespace
}  // namespace tessary
