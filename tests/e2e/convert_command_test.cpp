// tessary-batch convert: texts between simplified GB and traditional Big5 through the
// conversion library, as an administrator prepares them for a traditional-Chinese installation.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "host_terminal.h"
#include "platform/codepage.h"
#include "temp_dir.h"

namespace tessary::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class ConvertCommandTest : public TempDirTest {
 protected:
  fs::path Write(const std::string& name, const std::string& bytes) {
    const fs::path file = dir_ / name;
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  }
};

TEST_F(ConvertCommandTest, ConvertsUtf8TextFromStandardInputBothWays) {
  const HostResult big5 =
      RunHostWithInput({"convert", "to-big5", "--utf8"}, dir_, "批处理处理进度\n审核作业\n");
  ASSERT_EQ(big5.status, 0) << big5.errors;
  EXPECT_EQ(big5.output, "批處理處理進度\n審核作業\n");
  EXPECT_THAT(big5.errors, IsEmpty());
  const HostResult gb = RunHostWithInput({"convert", "to-gb", "--utf8"}, dir_, big5.output);
  ASSERT_EQ(gb.status, 0) << gb.errors;
  EXPECT_EQ(gb.output, "批处理处理进度\n审核作业\n");
}

TEST_F(ConvertCommandTest, ConvertsCodePageBytesOfAFileAndKeepsWhatItCannotReadAsQuestionMarks) {
  // A GB file with a byte no GB character starts with, and no final line end.
  const fs::path gb_file =
      Write("gb.txt", Utf8ToCodePage("作业进度显示\r\n第二行", 936) + "\xFF" + "x");
  const HostResult r = RunHost({"convert", "to-big5", gb_file.string()}, dir_);
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(CodePageToUtf8(r.output, 950), "作業進度顯示\r\n第二行?x");
  const fs::path big5_file = Write("big5.txt", r.output);
  const HostResult back = RunHost({"convert", "to-gb", big5_file.string()}, dir_);
  EXPECT_EQ(CodePageToUtf8(back.output, 936), "作业进度显示\r\n第二行?x");
}

TEST_F(ConvertCommandTest, ConvertsAShippedPackageForATraditionalInstallation) {
  std::ifstream in(fs::path(TESSARY_SHARE_DIR) / "MultiLanguage" / "CHS" / "TfrmStatus.Lng",
                   std::ios::binary);
  const std::string chs(std::istreambuf_iterator<char>(in), {});
  const HostResult r =
      RunHost({"convert", "to-big5",
               (fs::path(TESSARY_SHARE_DIR) / "MultiLanguage/CHS/TfrmStatus.Lng").string()},
              dir_);
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_THAT(CodePageToUtf8(r.output, 950), HasSubstr("<CaptionB Msg=\"批處理進度顯示\"/>"));
  EXPECT_EQ(r.output.find('?', r.output.find("?>") + 2), std::string::npos);  // every text fits
  const HostResult back = RunHostWithInput({"convert", "to-gb"}, dir_, r.output);
  EXPECT_EQ(back.output, chs);
}

TEST_F(ConvertCommandTest, AFileThatCannotBeReadIsAnErrorWithExit2) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::string missing = (dir_ / "missing.txt").string();
  const Case cases[] = {
      {{"convert", "to-big5", missing}, "cannot read " + missing + ": no such file"},
      {{"convert", "to-gb", dir_.string()}, "cannot read " + dir_.string() + ": it is a directory"},
      {{"convert", "to-traditional"}, "to-traditional not in {to-big5,to-gb}"},
      {{"convert"}, "direction is required"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const HostResult r = RunHost(c.args, dir_);
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.errors, HasSubstr(c.message));
    EXPECT_THAT(r.output, IsEmpty());
  }
}

}  // namespace
}  // namespace tessary::e2e
