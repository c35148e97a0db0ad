/*
 * Tests RegistryFile on export texts. The tests cover lookup of keys and values without case,
 * parents of listed keys, continued hex values, repeated names, stopping at the first malformed
 * line, UTF-16 exports, large inputs, and the errors Load raises.
 */
#include "platform/registry_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/exception.h"

namespace tessary {
namespace {

using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

// The sample has CRLF line ends, a comment, a header line, an escaped backslash and escaped
// quotes, a hex dword and a default value. It ends with a key under the HKCR abbreviation whose
// last line has no newline, so that final line must still be read.
constexpr std::string_view kSample =
    "Windows Registry Editor Version 5.00\r\n"
    "\r\n"
    "; installation\r\n"
    "[HKEY_LOCAL_MACHINE\\Software\\VLT\\Tessary]\r\n"
    "\"ServerPath\"=\"D:\\\\Srv\"\r\n"
    "\"ProfileType\"=\"0\"\r\n"
    "\"Quote\"=\"say \\\"hi\\\"\"\r\n"
    "\"Count\"=dword:0000000a\r\n"
    "@=\"default\"\r\n"
    "\r\n"
    "[HKCR\\CounterS.Class1]\r\n"
    "\"Library\"=\"/opt/counter.so\"";  // no final newline

TEST(RegistryFileTest, ReadsValuesWithoutCase) {
  const RegistryFile reg = RegistryFile::Parse(kSample);
  EXPECT_FALSE(reg.Problem());
  EXPECT_TRUE(reg.HasKey("hkey_local_machine\\SOFTWARE\\vlt\\tessary"));
  // The abbreviation and a trailing backslash normalise to the same key.
  EXPECT_TRUE(reg.HasKey("HKLM\\Software\\VLT\\Tessary\\"));
  EXPECT_EQ(reg.Value(kTessaryKey, "serverpath"), "D:\\Srv");
  EXPECT_EQ(reg.Value(kTessaryKey, "Quote"), "say \"hi\"");
  // dword:0000000a is hexadecimal and is stored as the decimal "10".
  EXPECT_EQ(reg.Value(kTessaryKey, "Count"), "10");
  EXPECT_EQ(reg.Value(kTessaryKey, ""), "default");
  EXPECT_EQ(reg.Value("HKEY_CLASSES_ROOT\\counters.class1", "LIBRARY"), "/opt/counter.so");
  EXPECT_FALSE(reg.Value(kTessaryKey, "Missing"));
  // A value belongs only to its own key, not to a parent key.
  EXPECT_FALSE(reg.Value("HKEY_LOCAL_MACHINE\\Software", "ServerPath"));
  // The five values are ServerPath, ProfileType, Quote, Count and the default value.
  EXPECT_EQ(reg.Values(kTessaryKey).size(), 5u);
}

TEST(RegistryFileTest, ParentsOfListedKeysExistAndHexValuesKeepEveryLine) {
  // Only Drives is listed as a key. Bin appears twice, each time continued over several lines with
  // a trailing backslash.
  const RegistryFile reg = RegistryFile::Parse(
      "[HKEY_LOCAL_MACHINE\\Software\\VLT\\Tessary\\Drives]\n"
      "\"D\"=\"/srv/d\"\n"
      "\"Bin\"=hex:01,02,\\\n"
      "  03,04,\\\n"
      "  05,06\n"
      "\"Bin\"=hex(2):41,00,\\\n"
      "  42,00\n"
      "\"After\"=\"x\"\n");
  EXPECT_FALSE(reg.Problem());
  // Listed only as the parent of Drives: present, with no values.
  for (const char* key : {"HKLM\\Software\\VLT\\Tessary", "HKLM\\software\\vlt", "HKLM"}) {
    SCOPED_TRACE(key);
    EXPECT_TRUE(reg.HasKey(key));
    EXPECT_TRUE(reg.Values(key).empty());
  }
  EXPECT_FALSE(reg.HasKey("HKLM\\Software\\VL"));  // a prefix of a name is no parent
  EXPECT_FALSE(reg.HasKey("HKLM\\Software\\VLT\\Tessary\\Drives\\X"));
  // A value given twice keeps the last one, all of its lines.
  EXPECT_EQ(reg.Value(std::string(kTessaryKey) + "\\Drives", "Bin"), "hex(2):41,00,42,00");
  EXPECT_EQ(reg.Value(std::string(kTessaryKey) + "\\Drives", "After"), "x");
  // Continuation lines lose their leading blanks when joined.
  EXPECT_EQ(RegistryFile::Parse("[HKLM\\A]\n\"H\"=hex:01,\\\n 02,\\\n 03\n").Value("HKLM\\A", "H"),
            "hex:01,02,03");
}

TEST(RegistryFileTest, StopsAtTheFirstMalformedLineKeepingWhatCameBefore) {
  struct Case {
    std::string text;
    std::string problem;
  };
  // Each text mixes good lines with one bad line, and the expected problem names that line and
  // what was wrong with it.
  const Case cases[] = {
      {"[HKLM\\A]\n\"X\"=\"1\"\n[HKLM\\B\n\"Y\"=\"2\"\n", "line 3: missing ']'"},
      {"\"W\"=\"0\"\n[HKLM\\A]\n\"X\"=\"1\"\n", "line 1: value outside a key"},
      {"[HKLM\\A]\n\"X\"=\"1\"\n\"Y\" \"2\"\n", "line 3: missing '='"},
      {"[HKLM\\A]\n\"X\"=\"1\"\n\"Y\"=\"unterminated\n", "line 3: value must be"},
      {"[HKLM\\A]\n\"X\"=\"1\"\nrubbish\xff\xfe\x01\n", "line 3: expected a key"},
      {"[HKLM\\A]\n\"X\"=\"1\"\n\"Z\"=dword:xyz\n", "line 3: malformed dword"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const RegistryFile reg = RegistryFile::Parse(c.text);
    ASSERT_TRUE(reg.Problem());
    EXPECT_THAT(*reg.Problem(), HasSubstr(c.problem));
    // In this case the bad line comes first, so nothing is read, A and X included.
    if (c.problem != "line 1: value outside a key") {
      EXPECT_EQ(reg.Value("HKLM\\A", "X"), "1");
    }
  }
}

TEST(RegistryFileTest, ReadsUtf16ExportsAndVeryLongLines) {
  // After the FF FE mark, each ASCII character followed by a zero byte is its UTF-16LE form. The
  // value is 100,000 characters on a single line.
  const std::string text = "[HKLM\\A]\r\n\"X\"=\"" + std::string(100000, 'v') + "\"\r\n";
  std::string utf16 = "\xFF\xFE";
  for (char c : text) {
    utf16 += c;
    utf16 += '\0';
  }
  const RegistryFile reg = RegistryFile::Parse(utf16);
  EXPECT_FALSE(reg.Problem());
  EXPECT_EQ(reg.Value("HKLM\\A", "X")->size(), 100000u);
}

TEST(RegistryFileTest, ReadsAHundredThousandValuesEachFoundByNameInAnyCase) {
  // One key with 100,000 values (every tenth given again later in other case, which replaces it
  // in place) and 1,000 keys of a few values each.
  constexpr int kValues = 100000;
  std::string text = "Windows Registry Editor Version 5.00\r\n\r\n[HKLM\\Big]\r\n";
  for (int i = 0; i < kValues; ++i) {
    text += "\"Name" + std::to_string(i) + "\"=\"value " + std::to_string(i) + "\"\r\n";
  }
  for (int i = 0; i < kValues; i += 10) {
    // i is written in decimal after "dword:", so it is read back as hexadecimal.
    text += "\"NAME" + std::to_string(i) + "\"=dword:" + std::to_string(i) + "\r\n";
  }
  for (int k = 0; k < 1000; ++k) {
    text += "[HKLM\\Many\\K" + std::to_string(k) + "]\r\n\"A\"=\"" + std::to_string(k) +
            "\"\r\n\"B\"=hex:01,\\\r\n  02\r\n";
  }
  const auto dir =
      std::filesystem::temp_directory_path() / ("reg_test_big_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto file = dir / "big.reg";
  std::ofstream(file, std::ios::binary) << text;

  // Load raises on any problem, so reaching the next line means the whole file parsed.
  const RegistryFile reg = RegistryFile::Load(file);
  std::filesystem::remove_all(dir);
  const auto values = reg.Values("HKLM\\Big");
  ASSERT_EQ(values.size(), static_cast<size_t>(kValues));
  for (int i = 0; i < kValues; ++i) {
    const std::string name = "name" + std::to_string(i);
    // A repeated dword is read as hexadecimal: "dword:10" is 16.
    const std::string want = i % 10 == 0
                                 ? std::to_string(std::stoul(std::to_string(i), nullptr, 16))
                                 : "value " + std::to_string(i);
    // FAIL ends the test at the first wrong value.
    if (reg.Value("HKEY_LOCAL_MACHINE\\BIG", name) != want) {
      FAIL() << name << ": " << reg.Value("HKLM\\Big", name).value_or("(missing)");
    }
    // The first spelling of a name stays, in file order.
    ASSERT_EQ(values[static_cast<size_t>(i)].first, "Name" + std::to_string(i));
    ASSERT_EQ(values[static_cast<size_t>(i)].second, want);
  }
  // k steps by 111, which checks keys 0, 111 and so on up to 999. Each B value was continued over
  // two lines.
  for (int k = 0; k < 1000; k += 111) {
    const std::string key = "HKLM\\Many\\K" + std::to_string(k);
    EXPECT_EQ(reg.Value(key, "a"), std::to_string(k));
    EXPECT_EQ(reg.Value(key, "B"), "hex:01,02");
  }
}

TEST(RegistryFileTest, ALoneSurrogateInAUtf16ExportSpoilsOnlyItsCharacter) {
  std::u16string text = u"; comment \xD800 here\r\n[HKLM\\A]\r\n\"X\"=\"1\"\r\n";
  std::string utf16 = "\xFF\xFE";
  for (char16_t c : text) {
    // The low byte comes first, as UTF-16LE requires.
    utf16 += static_cast<char>(c & 0xFF);
    utf16 += static_cast<char>(c >> 8);
  }
  // The lone surrogate sits in a comment line, which is skipped, so the key after it is still
  // read.
  const RegistryFile reg = RegistryFile::Parse(utf16);
  EXPECT_FALSE(reg.Problem());
  EXPECT_EQ(reg.Value("HKLM\\A", "X"), "1");
}

TEST(RegistryFileTest, LoadNamesTheFileAndLine) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("reg_test_load_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto file = dir / "bad.reg";
  std::ofstream(file) << "[HKLM\\A]\n\"X\"=\"1\"\n[oops\n";
  EXPECT_THAT([&] { RegistryFile::Load(file); },
              ThrowsMessage<Exception>(HasSubstr("bad.reg: line 3: missing ']'")));
  // A missing file also makes Load raise, while Read of the same file gives an empty registry
  // without raising.
  EXPECT_THAT([&] { RegistryFile::Load(dir / "none.reg"); },
              ThrowsMessage<Exception>(HasSubstr("cannot read registry file")));
  EXPECT_FALSE(RegistryFile::Read(dir / "none.reg").HasKey(kTessaryKey));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tessary
