#include "host/password_input.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/exception.h"

namespace tessary::host {
namespace {

TEST(PasswordInputTest, TheFirstLineWithoutItsLineEndIsThePassword) {
  struct Case {
    std::string input, want;
  };
  const Case cases[] = {
      {"secret\n", "secret"},
      {"secret", "secret"},                  // no line end
      {"secret\r\n", "secret"},              // a line from a Windows editor
      {" pass word \t\n", " pass word \t"},  // blanks are characters of the password
      {"first\nsecond\n", "first"},          // only the first line
      {"\n", ""},                            // an empty password, given on purpose
      {"p\xc3\xa4ss\n", "p\xc3\xa4ss"},      // bytes as they came
      {"a\rb\n", "a\rb"},                    // only a \r before the line end goes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    std::istringstream in(c.input);
    EXPECT_EQ(ReadSecretLine(in), c.want);
  }
}

TEST(PasswordInputTest, NothingAtAllIsRefused) {
  std::istringstream in("");
  EXPECT_THROW(ReadSecretLine(in), Exception);
}

}  // namespace
}  // namespace tessary::host
