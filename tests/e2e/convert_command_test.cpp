// tessary-batch convert: texts between simplified GB and traditional Big5 through the
// conversion library, as an administrator prepares them for a traditional-Chinese installation.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>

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

  // Runs the host with its standard output on the file out (which may be a device) and, when
  // data_limit is not 0, at most that many bytes of data memory; standard error is returned.
  HostResult RunInto(const std::vector<std::string>& args, const fs::path& out,
                     rlim_t data_limit = 0) {
    const fs::path err = dir_ / "convert.err";
    const std::string exe = HostExecutable().string();
    std::vector<char*> argv = {const_cast<char*>(exe.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out_fd < 0 || err_fd < 0) _exit(126);
      dup2(out_fd, STDOUT_FILENO);
      dup2(err_fd, STDERR_FILENO);
      if (data_limit != 0) {
        const rlimit limit{data_limit, data_limit};
        if (setrlimit(RLIMIT_DATA, &limit) != 0) _exit(125);
      }
      execv(exe.c_str(), argv.data());
      _exit(127);
    }
    int ws = 0;
    while (waitpid(pid, &ws, 0) < 0 && errno == EINTR) {
    }
    std::ifstream in(err, std::ios::binary);
    return {WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws), "",
            std::string(std::istreambuf_iterator<char>(in), {})};
  }

  std::string Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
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

TEST_F(ConvertCommandTest, ZeroBytesPassThroughAndTheLinesAfterThemAreKept) {
  using namespace std::string_literals;
  const std::string text = "批\0处理abc\n第二行\0\n审核作业\n"s;
  const std::string want = "批\0處理abc\n第二行\0\n審核作業\n"s;
  const HostResult utf8 = RunHostWithInput({"convert", "to-big5", "--utf8"}, dir_, text);
  ASSERT_EQ(utf8.status, 0) << utf8.errors;
  EXPECT_EQ(utf8.output, want);
  const fs::path gb_file = Write("zero.txt", Utf8ToCodePage(text, 936));
  const HostResult big5 = RunHost({"convert", "to-big5", gb_file.string()}, dir_);
  ASSERT_EQ(big5.status, 0) << big5.errors;
  EXPECT_EQ(CodePageToUtf8(big5.output, 950), want);
  const HostResult back = RunHostWithInput({"convert", "to-gb"}, dir_, big5.output);
  EXPECT_EQ(CodePageToUtf8(back.output, 936), text);
}

TEST_F(ConvertCommandTest, AResultThatCannotBeWrittenIsAnErrorWithExit2) {
  std::string big;
  for (int i = 0; i < 20000; ++i) big += "批处理处理进度 " + std::to_string(i) + "\n";
  // Many pieces, where a write fails on the way, and one short line, where only the last
  // flush does.
  for (const std::string& text : {big, std::string("批处理\n")}) {
    SCOPED_TRACE(text.size());
    const fs::path file = Write("text.txt", text);
    const HostResult r = RunInto({"convert", "to-big5", "--utf8", file.string()}, "/dev/full");
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.errors, HasSubstr("cannot write the result: No space left on device"));
  }
}

TEST_F(ConvertCommandTest, AMalformedUtf8SequenceIsOneQuestionMarkAndTheNextCharacterIsKept) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"批\xF0"
       "abc\n",
       "批?abc\n"},
      {"a\xC3(b\n", "a?(b\n"},
      {"\xE6\x89处理\n", "?處理\n"},   // a character cut short
      {"进度\xFF\xFE\n", "進度??\n"},  // two stray bytes
      {"\xED\xA0\x80处\n", "?處\n"},   // a surrogate
      {"末尾\xE5\xA4", "末尾?"},       // cut short at the very end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.in));
    const HostResult r = RunHostWithInput({"convert", "to-big5", "--utf8"}, dir_, c.in);
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(r.output, c.out);
  }
}

TEST_F(ConvertCommandTest, AFileWithoutLineEndsIsConvertedInPiecesCutBetweenCharacters) {
  // A text without a line end: blanks, with a run of Chinese characters around every MiB,
  // where the pieces are cut, starting at an odd place so that characters straddle the MiB.
  // 8 MB of it are converted within 56 MB of data memory: held whole, as it once was, it
  // needed more than 100 MB.
  struct Case {
    bool utf8;
    std::string phrase, converted;
    size_t mebibytes;
  };
  const Case cases[] = {
      {false, Utf8ToCodePage("批处理处理进度", 936), Utf8ToCodePage("批處理處理進度", 950), 8},
      {true, "批处理处理进度", "批處理處理進度", 3},
  };
  constexpr size_t kMiB = size_t{1} << 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    std::string text, want;
    for (size_t mib = kMiB; mib <= c.mebibytes * kMiB; mib += kMiB) {
      const size_t run_start = mib - 2 * c.phrase.size() - 1;
      text.append(run_start - text.size(), ' ');
      want.append(run_start - want.size(), ' ');
      for (int i = 0; i < 4; ++i) {
        text += c.phrase;
        want += c.converted;
      }
    }
    const fs::path file = Write("long.txt", text);
    const fs::path out = dir_ / "long.out";
    std::vector<std::string> args = {"convert", "to-big5", file.string()};
    if (c.utf8) args.push_back("--utf8");
    const HostResult r = RunInto(args, out, 56 * kMiB);
    ASSERT_EQ(r.status, 0) << r.errors;
    const std::string got = Read(out);
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want) << "the converted text differs";
  }
}

TEST_F(ConvertCommandTest, RandomBytesComeOutAboutAsLongAsTheyWentIn) {
  std::mt19937 random(18);
  std::string bytes(1'200'000, '\0');  // more than one piece
  for (char& b : bytes) b = static_cast<char>(random() & 0xFF);
  const fs::path file = Write("random.bin", bytes);
  const fs::path out = dir_ / "random.out";
  for (const char* direction : {"to-big5", "to-gb"}) {
    SCOPED_TRACE(direction);
    const HostResult r = RunInto({"convert", direction, file.string()}, out);
    ASSERT_EQ(r.status, 0) << r.errors;
    const auto written = static_cast<double>(fs::file_size(out));
    // Every byte that is no text, and every character the other code page cannot hold, is one
    // "?" in place of one or two bytes.
    EXPECT_GT(written, 0.75 * bytes.size());
    EXPECT_LT(written, 1.05 * bytes.size());
  }
}

}  // namespace
}  // namespace tessary::e2e
