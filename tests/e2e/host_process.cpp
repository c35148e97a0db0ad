/*
 * Starts the tessary-batch host as a child process with posix_spawn, sending its standard output
 * and error to numbered files in an output directory. wait4 later reaps the child and records its
 * exit status and peak resident memory. HostProcess keeps the pid and a status that stays negative
 * until the child is reaped; Running and Wait set it, and Kill and Signal check it first. RunHost
 * is the blocking form: spawn, wait, then read both files.
 */
#include "host_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace tessary::e2e {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

int StatusOf(int wait_status) {
  // A child killed by a signal reports 128 plus the signal's number, so SIGKILL (9) gives 137, as
  // a shell would.
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

}  // namespace

fs::path HostExecutable() { return TESSARY_HOST; }

HostProcess::HostProcess(const std::vector<std::string>& args, const fs::path& output_dir,
                         const std::vector<std::string>& launcher) {
  // The counter gives each spawn within one test process its own host-N.out and host-N.err.
  static int serial = 0;
  const std::string stem = "host-" + std::to_string(++serial);
  out_ = output_dir / (stem + ".out");
  err_ = output_dir / (stem + ".err");
  const std::string host = HostExecutable().string();
  std::vector<char*> argv;
  for (const std::string& a : launcher) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(const_cast<char*>(host.c_str()));
  // With a launcher, the launcher's first word is what gets executed and the host path becomes one
  // of its arguments. posix_spawn does no PATH search, so that word must be a path.
  const std::string exe = argv.front();
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The child inherits this process's environment and resource limits, which is how the tests'
  // setenv calls and FileSizeLimit reach the host.
  const int rc = posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + exe + ": " + std::strerror(rc));
  }
}

HostProcess::~HostProcess() {
  // A child that was never reaped is killed and waited for, so no test leaves a process behind.
  if (pid_ > 0 && status_ < 0) Kill();
}

bool HostProcess::Running() {
  if (status_ >= 0) return false;
  int ws = 0;
  rusage usage{};
  if (wait4(pid_, &ws, WNOHANG, &usage) == pid_) {
    status_ = StatusOf(ws);
    max_resident_kib_ = usage.ru_maxrss;
    return false;
  }
  return true;
}

int HostProcess::Wait() {
  int ws = 0;
  rusage usage{};
  while (status_ < 0) {
    if (wait4(pid_, &ws, 0, &usage) == pid_) {
      status_ = StatusOf(ws);
      max_resident_kib_ = usage.ru_maxrss;
    } else if (errno != EINTR) {
      throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
    }
  }
  return status_;
}

void HostProcess::Kill() {
  if (status_ < 0) ::kill(pid_, SIGKILL);
  Wait();
}

void HostProcess::Signal(int signal) {
  if (status_ < 0) ::kill(pid_, signal);
}

std::string HostProcess::Output() const { return ReadFile(out_); }
std::string HostProcess::Errors() const { return ReadFile(err_); }

HostResult RunHost(const std::vector<std::string>& args, const fs::path& output_dir) {
  HostProcess p(args, output_dir);
  const int status = p.Wait();
  return {status, p.Output(), p.Errors()};
}

}  // namespace tessary::e2e
