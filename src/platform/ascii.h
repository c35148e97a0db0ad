#pragma once

#include <string>
#include <string_view>

namespace tessary {

// Upper case for the ASCII letters only: names of keys, classes and drives, where bytes of a
// double-byte code page must stay as they are.
inline char UpperAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
inline std::string UpperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = UpperAscii(c);
  return out;
}

// A blank: a space or a control character (bytes 0 to 32). Every trimming of the system removes
// these, as the application server's own Trim does; bytes above 127 are never blanks, so the
// bytes of a double-byte character are never taken for one.
inline bool IsBlankByte(char c) { return static_cast<unsigned char>(c) <= ' '; }

// s without blanks (IsBlankByte) at its end; at both ends.
inline std::string_view TrimBlanksRight(std::string_view s) {
  while (!s.empty() && IsBlankByte(s.back())) s.remove_suffix(1);
  return s;
}
inline std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlankByte(s.front())) s.remove_prefix(1);
  return TrimBlanksRight(s);
}

// Lower case of one ASCII letter; every other byte is returned as it is.
inline char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Equality with the ASCII letters compared without case.
inline bool SameAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

}  // namespace tessary
