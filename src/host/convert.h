#pragma once

#include <optional>
#include <string>

namespace tessary::host {

struct ConvertArgs {
  std::string direction;  // "to-big5" or "to-gb"
  bool utf8 = false;
  std::optional<std::string> file;  // none: standard input
};

// Converts a text file (or standard input) between GB and Big5 through Vllanguage.so and
// writes the result to standard output: simplified characters become traditional ones
// (to-big5) or the other way (to-gb). Without utf8 the text is read and written as GB/Big5
// bytes, with it as UTF-8. Raises Exception for a file that cannot be read and when the
// conversion library cannot be loaded. Returns the exit status of the host.
int RunConvert(const ConvertArgs& args);

}  // namespace tessary::host
