#include "platform/process_identity.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace tessary {
namespace {

// The identity with part index (0 host, 1 boot id, 2 process id, 3 start time) replaced.
std::string WithPart(std::string identity, int index, const std::string& part) {
  size_t begin = 0;
  for (int i = 0; i < index; ++i) begin = identity.find('|', begin) + 1;
  const size_t end = identity.find('|', begin);
  return identity.replace(begin, end == std::string::npos ? end : end - begin, part);
}

TEST(ProcessIdentityTest, TellsThisProcessFromRunningAndEndedOnes) {
  const std::string self = ProcessIdentity();
  EXPECT_EQ(StateOf(self), ProcessState::kThis);

  // A child that tells its identity and waits: running until it ends.
  int to_child[2], from_child[2];
  ASSERT_EQ(pipe(to_child), 0);
  ASSERT_EQ(pipe(from_child), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(to_child[1]);
    close(from_child[0]);
    const std::string identity = ProcessIdentity();
    (void)!write(from_child[1], identity.data(), identity.size());
    close(from_child[1]);
    char c;
    (void)!read(to_child[0], &c, 1);
    _exit(0);
  }
  close(from_child[1]);
  close(to_child[0]);
  std::string child_identity;
  char buffer[512];
  for (ssize_t n; (n = read(from_child[0], buffer, sizeof buffer)) > 0;) {
    child_identity.append(buffer, static_cast<size_t>(n));
  }
  close(from_child[0]);
  EXPECT_EQ(StateOf(child_identity), ProcessState::kRunning);
  // The same process id with another start time is an earlier process that has ended.
  EXPECT_EQ(StateOf(WithPart(child_identity, 3, "1")), ProcessState::kEnded);
  close(to_child[1]);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(StateOf(child_identity), ProcessState::kEnded);

  // Before the machine started, on another machine, or no identity at all.
  EXPECT_EQ(StateOf(WithPart(self, 1, "another-boot")), ProcessState::kEnded);
  EXPECT_EQ(StateOf(WithPart(self, 0, "another-host")), ProcessState::kUnknown);
  for (const char* text : {"", "x", "h|b|0|1", "h|b|pid|1", "a|b|c"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(StateOf(text), ProcessState::kUnknown);
  }
}

}  // namespace
}  // namespace tessary
