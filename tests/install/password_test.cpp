// tessary-batch password with the text kept off the command line: from standard input, or typed
// at a terminal without echo.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>

#include "install/command.h"

namespace tessary::install_test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// Each test gets its own scratch directory, named after the process and the test, for the
// command's redirected streams.
class PasswordCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("tessary-password-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  CommandResult Host(std::vector<std::string> args, std::string input = "") {
    args.insert(args.begin(), TESSARY_HOST);
    // The host gets only PATH and LC_ALL and runs in the test's own working directory.
    return RunCommand({.args = std::move(args),
                       .env = {{"PATH", "/usr/bin:/bin"}, {"LC_ALL", "C.UTF-8"}},
                       .input = std::move(input),
                       .scratch = dir_});
  }

  fs::path dir_;
};

TEST_F(PasswordCommand, ReadsTheTextFromStandardInputWhenItIsDashOrNotGiven) {
  const CommandResult given = Host({"password", "encode", "s3cret pass"});
  ASSERT_EQ(given.status, 0) << given.errors;
  // The argument form's output is the reference that every standard-input case must reproduce.
  const std::string stored = given.output;  // with its line end
  ASSERT_NE(stored, "\n");

  struct Case {
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string output, errors;
  };
  // As the third case shows, only the first line of standard input is used, with its CRLF taken
  // off. Decode reads the stored form back together with its line end.
  const Case cases[] = {
      {{"password", "encode"}, "s3cret pass\n", 0, stored, ""},
      {{"password", "encode", "-"}, "s3cret pass\n", 0, stored, ""},
      {{"password", "encode", "-"}, "s3cret pass\r\nother line\n", 0, stored, ""},
      {{"password", "decode"}, stored, 0, "s3cret pass\n", ""},
      {{"password", "decode", "-"}, stored, 0, "s3cret pass\n", ""},
      {{"password", "encode"}, "", 2, "", "standard input held no text"},
      {{"password", "decode", "-"}, "zz\n", 2, "", "is not a stored password"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back() + " <<< " + c.input);
    const CommandResult r = Host(c.args, c.input);
    EXPECT_EQ(r.status, c.status) << r.errors;
    EXPECT_EQ(r.output, c.output);
    EXPECT_THAT(r.errors, HasSubstr(c.errors));
    // Standard input here is a file, not a terminal, so no prompt may appear.
    EXPECT_THAT(r.errors, Not(HasSubstr("Password:")));  // no prompt when nobody types
  }
}

// Reads what the terminal shows until want appears or the host has ended; gives up after a
// minute, so a host that never prompts fails the test instead of hanging it.
bool ReadUntil(int master, std::string& screen, const std::string& want) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  // An empty want never matches, so the loop then reads until the host closes the terminal.
  while (want.empty() || screen.find(want) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    pollfd p{master, POLLIN, 0};
    // The one-second poll timeout brings the loop back to the deadline check even when nothing
    // arrives.
    if (poll(&p, 1, 1000) <= 0) continue;
    char buffer[256];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // When the host has ended, read on the master gives 0 or an error. That counts as success only
    // when the caller was waiting for the end.
    if (n <= 0) return want.empty();  // the host has ended and closed the terminal
    screen.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

TEST_F(PasswordCommand, AsksOnATerminalWithoutEchoingWhatIsTyped) {
  const CommandResult given = Host({"password", "encode", "typed secret"});
  ASSERT_EQ(given.status, 0) << given.errors;

  int master = -1;
  // forkpty makes the pseudo-terminal's slave side the child's standard input, output and error,
  // so the host sees a terminal.
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const char* env[] = {"PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8", nullptr};
    execle(TESSARY_HOST, TESSARY_HOST, "password", "encode", nullptr, env);
    _exit(127);
  }
  std::string screen;
  const bool prompted = ReadUntil(master, screen, "Password: ");
  if (prompted) {
    const std::string typed = "typed secret\n";
    EXPECT_EQ(write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    // The rest is read until the host ends, so everything shown after the typed line is on the
    // screen too.
    ReadUntil(master, screen, "");
  }
  int status = 0;
  // Without a prompt the host may still be waiting, so it is killed before waitpid would block on
  // it.
  if (!prompted) kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  close(master);
  ASSERT_TRUE(prompted) << screen;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << screen;
  EXPECT_THAT(screen, Not(HasSubstr("typed secret")));
  // The terminal turns "\n" into "\r\n".
  std::string stored = given.output;
  // The carriage return goes before the final newline: "abc\n" becomes "abc\r\n".
  stored.insert(stored.size() - 1, "\r");
  EXPECT_THAT(screen, HasSubstr(stored));
}

}  // namespace
}  // namespace tessary::install_test
