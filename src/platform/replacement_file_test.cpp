/*
 * Tests ReplacementFile and ReplaceFileWithCopy. Each test runs in its own directory, which SetUp
 * fills with a file "lib.so" holding "old" and TearDown deletes. The checks cover four things: the
 * target keeps its old contents until Commit, an already open reader keeps seeing the old file,
 * destroyed or abandoned replacements leave no temporary names, and failures name the path
 * involved.
 */
#include "platform/replacement_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/exception.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

class ReplacementFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep concurrent runs and different tests out of each
    // other's directories.
    dir_ = fs::temp_directory_path() /
           ("replacement_file_test_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears anything left by an earlier run that stopped before TearDown.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::ofstream(dir_ / "lib.so") << "old";
  }
  void TearDown() override { fs::remove_all(dir_); }

  static std::string Read(const fs::path& file) {
    std::ostringstream s;
    s << std::ifstream(file, std::ios::binary).rdbuf();
    return s.str();
  }
  // Names in the directory besides the target.
  size_t Entries() const { return std::distance(fs::directory_iterator(dir_), {}); }

  fs::path dir_;
};

TEST_F(ReplacementFileTest, TheTargetChangesOnlyAtCommitAndAnOpenReaderKeepsTheOldFile) {
  // Opened before the replacement, so the reader holds the old file; after the rename it still
  // reads "old" although the name now points at the new file.
  std::ifstream reader(dir_ / "lib.so", std::ios::binary);
  ReplacementFile file(dir_ / "lib.so");
  file.Write("new ");
  file.Write("contents");
  EXPECT_EQ(Read(dir_ / "lib.so"), "old");
  EXPECT_EQ(file.TemporaryPath().parent_path(), dir_);
  EXPECT_EQ(file.TemporaryPath().filename().string().front(), '.');
  // 0640 is read and write for the owner and read for the group, the set checked below.
  file.Commit(0640);
  EXPECT_EQ(Read(dir_ / "lib.so"), "new contents");
  EXPECT_EQ(fs::status(dir_ / "lib.so").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // Only lib.so remains, so the temporary was renamed and no copy was left behind.
  EXPECT_EQ(Entries(), 1u);
  std::string seen;
  reader >> seen;
  EXPECT_EQ(seen, "old");
}

TEST_F(ReplacementFileTest, AnAbandonedReplacementLeavesTheTargetAndNoTemporaryFile) {
  {
    ReplacementFile file(dir_ / "lib.so");
    file.Write("half");
  }
  // The replacement is returned out of the lambda's scope; a count of 2 shows that the moved-from
  // object did not unlink the temporary now owned by moved.
  ReplacementFile moved = [&] {
    ReplacementFile file(dir_ / "other.so");
    file.Write("x");
    return file;
  }();
  EXPECT_EQ(Entries(), 2u);  // lib.so and the moved replacement's temporary file
  moved.Abandon();
  EXPECT_EQ(Read(dir_ / "lib.so"), "old");
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(ReplacementFileTest, CopiesAFileWithItsPermissionsAndNamesWhatFails) {
  std::ofstream(dir_ / "source.so") << "copied";
  fs::permissions(dir_ / "source.so", fs::perms::owner_all);
  ReplaceFileWithCopy(dir_ / "source.so", dir_ / "lib.so");
  EXPECT_EQ(Read(dir_ / "lib.so"), "copied");
  EXPECT_EQ(fs::status(dir_ / "lib.so").permissions(), fs::perms::owner_all);
  EXPECT_THAT(
      [&] { ReplaceFileWithCopy(dir_ / "missing.so", dir_ / "lib.so"); },
      ThrowsMessage<InOutError>(HasSubstr("cannot read " + (dir_ / "missing.so").string())));
  // A missing directory makes mkostemps fail, and the message names the directory rather than the
  // file.
  EXPECT_THAT([&] { ReplacementFile(dir_ / "no" / "such" / "dir.so"); },
              ThrowsMessage<InOutError>(HasSubstr((dir_ / "no" / "such").string())));
  // The failed copy from a missing source left the earlier result in place.
  EXPECT_EQ(Read(dir_ / "lib.so"), "copied");
}

}  // namespace
}  // namespace tessary
