#pragma once

// A program run to its end by a test: arguments, the whole environment, standard input, and the
// directory it runs in; what it wrote to standard output and error comes back.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tessary::install_test {

struct CommandResult {
  int status = -1;  // the exit status, or 128 + the signal that ended it
  std::string output, errors;
};

struct Command {
  std::vector<std::string> args{};           // args[0] is looked up on the test's PATH
  std::map<std::string, std::string> env{};  // the whole environment
  std::string input{};                       // standard input
  std::filesystem::path directory{};         // where it runs (empty: where the test runs)
  std::filesystem::path scratch{};           // where standard input, output and error are kept
};

// Runs the command and waits for its end. Raises std::runtime_error when it cannot be started.
CommandResult RunCommand(const Command& command);

}  // namespace tessary::install_test
