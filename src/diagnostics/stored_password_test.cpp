/*
 * Tests the password scrambling: known encodings, decoding in either case and with an odd trailing
 * digit, and a round trip of every byte at every rotation. It also tests the report written for
 * malformed texts, whose alert log a private registry file sends to a scratch directory.
 */
#include "diagnostics/stored_password.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "diagnostics/alert_log.h"
#include "platform/codepage.h"

namespace tessary {
namespace {

using ::testing::HasSubstr;

TEST(StoredPasswordTest, EncodesByRotatingEachBytePerPosition) {
  struct Case {
    std::string_view plain, stored;
  };
  constexpr Case kCases[] = {
      {"abc", "B0986C"},
      {"abcdefghij", "B0986C462B99CE68B49A"},  // the eighth byte, h, is not rotated
      {"DecodeSQLSa", "22596CF62395A65126D42C"},
      {"\x01\x80\xFF", "8020FF"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.plain);
    EXPECT_EQ(EncodeSQLSa(c.plain), c.stored);
  }
  const std::string empty_form = EncodeSQLSa("");
  EXPECT_EQ(empty_form.size(), 72u);
  // The empty password and the marker itself encode alike, which is why decoding maps the marker
  // back to empty.
  EXPECT_EQ(empty_form, EncodeSQLSa(kEmptyPasswordMarker));
}

TEST(StoredPasswordTest, DecodesEitherCaseIgnoringAnOddDigit) {
  struct Case {
    std::string_view stored, plain;
  };
  const std::string empty_form = EncodeSQLSa("");
  const Case cases[] = {
      {"B0986C", "abc"}, {"b0986c", "abc"}, {"B0986", "ab"},
      {"B", ""},         {"", ""},          {"B0986C462B99CE68B49A", "abcdefghij"},
      {empty_form, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(DecodeSQLSa(c.stored), c.plain);
  }
}

TEST(StoredPasswordTest, RoundTripsEveryByteAtEveryRotation) {
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    // Eight copies put the byte at positions 1 to 8, whose counts modulo 8 cover every rotation.
    const std::string plain(8, static_cast<char>(b));  // positions 1..8 cover every rotation
    const std::string stored = EncodeSQLSa(plain);
    // Encoding only ever emits uppercase hex digits.
    EXPECT_EQ(stored.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(DecodeSQLSa(stored), plain);
  }
  // The scheme works on bytes, so text in code page 936 survives the round trip.
  const std::string gb = Utf8ToCodePage("密码", 936);
  EXPECT_EQ(DecodeSQLSa(EncodeSQLSa(gb)), gb);
}

// A client installation whose alert log lands in a scratch directory.
class DecodeErrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("stored_password_test_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ / "registry.reg") << "[HKEY_LOCAL_MACHINE\\Software\\VLT\\Tessary]\n"
                                         << "\"ClientPath\"=\"" << dir_.string() << "\"\n";
    setenv("TESSARY_REGISTRY", (dir_ / "registry.reg").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("TESSARY_REGISTRY");
    std::filesystem::remove_all(dir_);
  }

  // Every alert-log file of the installation, in one text.
  std::string AlertLogText() const {
    std::string text;
    // With no Log directory nothing was written, and the text is empty.
    if (!std::filesystem::exists(dir_ / "Log")) return text;
    for (const auto& entry : std::filesystem::directory_iterator(dir_ / "Log")) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::ostringstream content;
      content << in.rdbuf();
      text += content.str();
    }
    return text;
  }

  std::filesystem::path dir_;
};

TEST_F(DecodeErrorTest, GivesTheMarkerAndOneReportPerMalformedText) {
  // Each text fails at a different pair: "ZZ" and a space in the second, "-" in the third, and "x"
  // in the first.
  for (const std::string_view stored : {"B0ZZ6C", "B0 96C", "B0986-", "0x"}) {
    SCOPED_TRACE(stored);
    std::filesystem::remove_all(dir_ / "Log");
    EXPECT_EQ(DecodeSQLSa(stored), kDecodeErrorMarker);
    const std::string log = AlertLogText();
    const std::string header =
        std::string(34, '-') + " on 22596CF62395A65126D42C " + std::string(34, '-');
    EXPECT_THAT(log, HasSubstr(header + "\r\n"));
    // find and rfind agree only when the header appears at most once, so each malformed text
    // writes a single block.
    EXPECT_EQ(log.find(header), log.rfind(header));  // one block
    // The installation's log tags each line with the process (and queue) after the stamp.
    const std::string stamp_end = "] " + AlertLogTag();
    EXPECT_THAT(log, HasSubstr(stamp_end + "Exception is EConvertError\r\nMessage 01: "));
    EXPECT_THAT(log, HasSubstr(stamp_end + "ErrorMessage Count: 1\r\n"));
    EXPECT_THAT(
        log, HasSubstr(stamp_end + "Programer Message: " + Ansi("解析 Sa 时发生错误!") + "\r\n"));
  }
  std::filesystem::remove_all(dir_ / "Log");
  EXPECT_EQ(DecodeSQLSa("B0986C"), "abc");
  // A valid text is decoded without reaching the report path, so the Log directory stays absent.
  EXPECT_EQ(AlertLogText(), "");  // valid texts leave no trace
}

}  // namespace
}  // namespace tessary
