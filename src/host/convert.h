#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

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
// The text is converted in pieces of kConvertPiece bytes at most, each cut after a line end,
// or at a character boundary when the piece holds none: a phrase across such a cut converts as
// two. Raises Exception when the result cannot be written (a full disk).
int RunConvert(const ConvertArgs& args);

inline constexpr size_t kConvertPiece = size_t{1} << 20;

// Where text, which starts at a character, can be cut without splitting a character: UTF-8
// when utf8, GB or Big5 bytes otherwise. Above 0 unless the text is empty; the whole text when
// it holds a single (maybe incomplete) character.
size_t CharacterBoundary(std::string_view text, bool utf8);

}  // namespace tessary::host
