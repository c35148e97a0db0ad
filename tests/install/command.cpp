/*
 * Runs one program to its end for a test, with its standard streams going through files instead of
 * pipes. The input is written to a file in the scratch directory before the fork. The child opens
 * that file and two output files, puts them on descriptors 0 to 2, changes directory if asked, and
 * executes with only the given environment. The parent waits, then reads both output files back
 * into the result.
 */
#include "install/command.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tessary::install_test {
namespace {

std::string ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

CommandResult RunCommand(const Command& command) {
  static std::atomic<int> counter{0};
  // The counter gives every call in the process its own stdin-N, stdout-N and stderr-N, so calls
  // sharing one scratch directory never overwrite each other's files.
  const std::string id = std::to_string(++counter);
  std::filesystem::create_directories(command.scratch);
  const auto in = command.scratch / ("stdin-" + id);
  const auto out = command.scratch / ("stdout-" + id);
  const auto err = command.scratch / ("stderr-" + id);
  // The temporary stream is closed at the end of this statement, so the whole input is on disk
  // before the child opens it.
  std::ofstream(in, std::ios::binary) << command.input;

  std::vector<std::string> env_text;
  for (const auto& [name, value] : command.env) env_text.push_back(name + "=" + value);
  std::vector<char*> argv, envp;
  for (const std::string& a : command.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string& e : env_text) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("cannot start " + command.args.at(0));
  if (pid == 0) {
    const int fd_in = open(in.c_str(), O_RDONLY);
    const int fd_out = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int fd_err = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Status 126 means the redirection or the directory change failed, and 127 means exec failed;
    // both are reported in CommandResult::status like any exit.
    if (fd_in < 0 || fd_out < 0 || fd_err < 0) _exit(126);
    dup2(fd_in, 0);
    dup2(fd_out, 1);
    dup2(fd_err, 2);
    if (!command.directory.empty() && chdir(command.directory.c_str()) != 0) _exit(126);
    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("cannot wait for " + command.args.at(0));
  }
  CommandResult result;
  // A signal is folded into the status: a child ended by SIGKILL (9) gives 128 + 9 = 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.output = ReadAll(out);
  result.errors = ReadAll(err);
  return result;
}

}  // namespace tessary::install_test
