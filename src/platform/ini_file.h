#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessary {

// The contents of an INI-format profile file, read with the rules the installation's files
// were written for:
//  - "[Section]" lines open a section; "key=value" lines belong to the last section opened;
//    lines starting with ";" are comments; other lines are ignored;
//  - section and key names compare without case (ASCII); when a name occurs twice, the
//    first occurrence wins;
//  - blanks around names and values are trimmed, and one pair of matching quotes ("..." or
//    '...') around a value is stripped;
//  - values are the bytes stored in the file (the installation writes them in its code page);
//    a file starting with a UTF-8 or UTF-16LE byte-order mark is converted to the system code
//    page. A NUL byte ends the readable text, as it ends a profile read on the original
//    platform; any other byte is kept as it stands.
// Missing files, sections and keys yield the caller's default; reading never raises.
class IniFile {
 public:
  IniFile() = default;

  // Reads the file named by a stored path text (see paths.h). A missing, unreadable or
  // unmappable file gives an empty profile.
  static IniFile Read(std::string_view file_text);
  static IniFile Parse(std::string_view content);

  // The value of [section] key, or fallback when the section or key is absent.
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view fallback) const;
  // The value as a 32-bit integer (decimal with optional sign, or hexadecimal after "0x" or
  // "$"); fallback when absent, not an integer or out of range.
  int ReadInteger(std::string_view section, std::string_view key, int fallback) const;
  // Every "key=value" line of the section in file order, names as written.
  std::vector<std::pair<std::string, std::string>> ReadSection(std::string_view section) const;
  bool SectionExists(std::string_view section) const;

 private:
  struct Section {
    std::string name;
    std::vector<std::pair<std::string, std::string>> entries;
  };
  const Section* Find(std::string_view section) const;

  std::vector<Section> sections_;
};

// Reads one key from a file anew; the file is opened at every call, so a value changed on
// disk since the last call is seen.
std::string ReadProfileString(std::string_view file_text, std::string_view section,
                              std::string_view key, std::string_view fallback);

}  // namespace tessary
