/*
 * Runs the host as a child process with chosen standard descriptors. Start forks it into a session
 * of its own and executes it, and Wait reaps it. OpenFile and Next supply the descriptors and
 * numbered file names. RunHostOnTerminal puts standard error on a pseudo-terminal and reads the
 * master side until the host's end closes. RunHostWithInput feeds a file as standard input.
 * LastTerminalLine turns captured terminal bytes into the text of the final line.
 */
#include "host_terminal.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "support/files.h"

namespace tessary::e2e {
namespace {

namespace fs = std::filesystem;

int OpenFile(const fs::path& file, int flags) {
  // O_CLOEXEC keeps the descriptor out of the executed host, while the copies dup2 makes on 0, 1
  // and 2 have close-on-exec cleared, so only those reach it; 0644 matters only when O_CREAT
  // creates the file.
  const int fd = ::open(file.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0)
    throw std::runtime_error("cannot open " + file.string() + ": " + std::strerror(errno));
  return fd;
}

// Starts the host with the given descriptors as its standard input, output and error, in a
// session of its own (so that a terminal on its error becomes its controlling terminal).
pid_t Start(const fs::path& host, const std::vector<std::string>& args, int in, int out, int err) {
  const std::string exe = host.string();
  // argv is built before fork so the child does no allocation; it points into exe and args, which
  // stay alive until execv copies them.
  std::vector<char*> argv = {const_cast<char*>(exe.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    execv(exe.c_str(), argv.data());
    // Reached only when execv fails; _exit skips the handlers and stdio buffers copied from the
    // parent, and Wait then reports 127.
    _exit(127);
  }
  if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  return pid;
}

int Wait(pid_t pid) {
  int ws = 0;
  while (waitpid(pid, &ws, 0) < 0 && errno == EINTR) {
  }
  // A host ended by SIGKILL, signal 9, gives 137.
  return WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
}

fs::path Next(const fs::path& dir, std::string_view what) {
  // One counter for the whole test process, so names never repeat across calls or directories: a
  // first RunHostWithInput call yields input-1, out-2 and err-3.
  static int serial = 0;
  return dir / (std::string(what) + "-" + std::to_string(++serial));
}

}  // namespace

HostResult RunHostOnTerminal(const std::vector<std::string>& args, const fs::path& output_dir,
                             int columns, const fs::path& exe) {
  int master = -1, slave = -1;
  winsize size{};
  size.ws_row = 24;
  size.ws_col = static_cast<unsigned short>(columns);
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
    throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
  }
  // So the host gets the terminal only as its standard error, not as further inherited
  // descriptors.
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  const fs::path out = Next(output_dir, "terminal-out");
  const int in_fd = OpenFile("/dev/null", O_RDONLY);
  const int out_fd = OpenFile(out, O_WRONLY | O_CREAT | O_TRUNC);
  const pid_t pid = Start(exe, args, in_fd, out_fd, slave);
  // The parent's slave copy must go before reading: while any slave descriptor stays open, read on
  // the master blocks instead of failing once the host ends.
  close(slave);
  close(in_fd);
  close(out_fd);
  // The screen's bytes until the host's end of the terminal closes (read fails with EIO).
  std::string screen;
  char buffer[4096];
  while (true) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) {
      screen.append(buffer, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  close(master);
  const int status = Wait(pid);
  return {status, test_support::ReadFileBytes(out), screen};
}

std::string LastTerminalLine(const std::string& terminal_bytes) {
  std::string text;
  for (size_t i = 0; i < terminal_bytes.size(); ++i) {
    if (terminal_bytes[i] != '\x1b') {
      text += terminal_bytes[i];
      continue;
    }
    // ESC [ parameters final-letter
    if (i + 1 < terminal_bytes.size() && terminal_bytes[i + 1] == '[') {
      // Skips ESC and the bracket, then the parameters; the loop's ++i passes the final letter. A
      // lone ESC is dropped and its next byte kept.
      i += 2;
      while (i < terminal_bytes.size() &&
             !std::isalpha(static_cast<unsigned char>(terminal_bytes[i]))) {
        ++i;
      }
    }
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  // Trailing line ends go first, then the text after the last newline and after its last carriage
  // return is kept: "50%\r\x1b[K60%\n" becomes "50%\r60%" and yields "60%".
  const size_t line_start = text.find_last_of('\n');
  const std::string line = line_start == std::string::npos ? text : text.substr(line_start + 1);
  const size_t cr = line.find_last_of('\r');
  return cr == std::string::npos ? line : line.substr(cr + 1);
}

HostResult RunHostWithInput(const std::vector<std::string>& args, const fs::path& output_dir,
                            const std::string& input) {
  const fs::path in = Next(output_dir, "input"), out = Next(output_dir, "out"),
                 err = Next(output_dir, "err");
  // The temporary stream closes at the end of this statement, so the input is on disk before the
  // host opens the file.
  std::ofstream(in, std::ios::binary) << input;
  const int in_fd = OpenFile(in, O_RDONLY);
  const int out_fd = OpenFile(out, O_WRONLY | O_CREAT | O_TRUNC);
  const int err_fd = OpenFile(err, O_WRONLY | O_CREAT | O_TRUNC);
  const pid_t pid = Start(HostExecutable(), args, in_fd, out_fd, err_fd);
  close(in_fd);
  close(out_fd);
  close(err_fd);
  const int status = Wait(pid);
  return {status, test_support::ReadFileBytes(out), test_support::ReadFileBytes(err)};
}

}  // namespace tessary::e2e
