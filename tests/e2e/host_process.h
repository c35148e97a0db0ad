#pragma once

// The host as a child process of a test: started with arguments, its standard output and
// error kept in files, and waited for or killed.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tessary::e2e {

// The host executable of this build.
std::filesystem::path HostExecutable();

class HostProcess {
 public:
  // Starts the host with args; stdout and stderr go to files in output_dir. A launcher (a
  // program and its arguments that execute the rest of the command line, such as
  // "ip netns exec NAME") goes before the host. Raises std::runtime_error when the process
  // cannot be started.
  HostProcess(const std::vector<std::string>& args, const std::filesystem::path& output_dir,
              const std::vector<std::string>& launcher = {});
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;
  // Kills the process when it still runs.
  ~HostProcess();

  // True while the process has not ended.
  bool Running();
  // Waits for the end; the exit status, or 128 + the signal that ended it.
  int Wait();
  // Ends the process with SIGKILL and waits for it.
  void Kill();
  // Sends signal to the process (while it runs).
  void Signal(int signal);

  // The most memory the process held at once (its peak resident set), once it has ended.
  long MaxResidentKiB() const { return max_resident_kib_; }

  std::string Output() const;  // what it wrote to stdout
  std::string Errors() const;  // what it wrote to stderr

 private:
  pid_t pid_ = -1;
  int status_ = -1;  // once ended
  long max_resident_kib_ = 0;
  std::filesystem::path out_, err_;
};

// Runs the host to its end; the exit status and stdout.
struct HostResult {
  int status;
  std::string output, errors;
};
HostResult RunHost(const std::vector<std::string>& args, const std::filesystem::path& output_dir);

}  // namespace tessary::e2e
