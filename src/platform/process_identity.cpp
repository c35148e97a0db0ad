#include "platform/process_identity.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <sstream>
#include <vector>

namespace tessary {
namespace {

std::string FirstLine(const char* file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

std::string HostName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "localhost";
  return name;
}

// Field 22 of /proc/<pid>/stat, the start time in clock ticks since the machine started; empty
// when the process does not exist.
std::string StartTime(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::stringstream text;
  text << in.rdbuf();
  const std::string stat = text.str();
  // The command name (field 2) may hold blanks and parentheses; the fields after it may not.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return "";
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  for (int n = 3; n <= 22 && fields >> field; ++n) {
    if (n == 22) return field;
  }
  return "";
}

std::vector<std::string_view> Split(std::string_view text) {
  std::vector<std::string_view> parts;
  while (true) {
    const size_t bar = text.find('|');
    parts.push_back(text.substr(0, bar));
    if (bar == std::string_view::npos) return parts;
    text.remove_prefix(bar + 1);
  }
}

std::string Join(std::string_view host, std::string_view boot, long pid, std::string_view start) {
  return std::string(host) + "|" + std::string(boot) + "|" + std::to_string(pid) + "|" +
         std::string(start);
}

}  // namespace

std::string ProcessIdentity() {
  const long pid = getpid();
  return Join(HostName(), FirstLine("/proc/sys/kernel/random/boot_id"), pid, StartTime(pid));
}

ProcessState StateOf(std::string_view identity) {
  const std::vector<std::string_view> parts = Split(identity);
  long pid = 0;
  if (parts.size() != 4 ||
      std::from_chars(parts[2].data(), parts[2].data() + parts[2].size(), pid).ec != std::errc() ||
      pid <= 0) {
    return ProcessState::kUnknown;
  }
  if (parts[0] != HostName()) return ProcessState::kUnknown;
  if (parts[1] != FirstLine("/proc/sys/kernel/random/boot_id")) return ProcessState::kEnded;
  if (pid == getpid() && parts[3] == StartTime(pid)) return ProcessState::kThis;
  const std::string start = StartTime(pid);
  if (start.empty()) {
    // Gone from /proc, or no /proc to look in: the process id is all there is to go by.
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM ? ProcessState::kRunning
                                                                   : ProcessState::kEnded;
  }
  return start == parts[3] ? ProcessState::kRunning : ProcessState::kEnded;
}

}  // namespace tessary
