#pragma once

// The host run as a user runs it: with its standard error on a terminal (a pseudo-terminal
// whose screen the test reads), or with a text on its standard input.

#include <filesystem>
#include <string>
#include <vector>

#include "host_process.h"

namespace tessary::e2e {

// Runs the host (the one of this build, or a copy at exe) to its end with standard error on a
// terminal of the given width; stdout goes to a file. errors holds every byte the terminal
// received.
HostResult RunHostOnTerminal(const std::vector<std::string>& args,
                             const std::filesystem::path& output_dir, int columns = 120,
                             const std::filesystem::path& exe = HostExecutable());

// What a terminal shows on the last line written before the final line end: the text after the
// last carriage return, without control sequences.
std::string LastTerminalLine(const std::string& terminal_bytes);

// Runs the host to its end with input on its standard input.
HostResult RunHostWithInput(const std::vector<std::string>& args,
                            const std::filesystem::path& output_dir, const std::string& input);

}  // namespace tessary::e2e
