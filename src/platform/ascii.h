#pragma once

#include <string>
#include <string_view>

namespace tessary {

// Upper case for the ASCII letters only: names of keys, classes and drives, where bytes of a
// double-byte code page must stay as they are.
inline std::string UpperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace tessary
