/*
 * Reads INI profile text into an ordered list of sections, each holding its key/value pairs in
 * file order. Parse does the splitting, Read loads a file and hands its bytes to Parse, and the
 * lookups scan the list front to back with ASCII case folding, so the first matching section and
 * key win. Integers go through a parser that takes decimal or hexadecimal and returns nullopt on
 * anything else, so ReadInteger falls back instead of raising.
 */
#include "platform/ini_file.h"

#include <charconv>
#include <cstdint>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>

#include "platform/ascii.h"
#include "platform/codepage.h"
#include "platform/paths.h"

namespace tessary {
namespace {

// One pair is stripped only when both ends hold the same quote, so "\"open" stays as written and
// "\"\"x\"\"" becomes "\"x\"".
std::string_view Unquote(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

// The file's text in the system code page: byte-order-marked files were written by editors
// in Unicode, everything else is stored in the code page already.
std::string Decode(std::string_view raw) {
  if (raw.starts_with("\xEF\xBB\xBF")) return Utf8ToCodePage(raw.substr(3), SystemCodePage());
  // UTF-16LE text is turned into UTF-8 first and then into the code page, with the two-byte mark
  // dropped.
  if (raw.starts_with("\xFF\xFE")) {
    return Utf8ToCodePage(Utf16LeToUtf8(raw.substr(2)), SystemCodePage());
  }
  return std::string(raw);
}

// Digits are read into int64_t so a value past int's range is caught by the check below instead of
// wrapping: "99999999999" parses but is rejected.
std::optional<int> ParseInteger(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (text.starts_with("$")) {
    base = 16;
    text.remove_prefix(1);
  } else if (text.starts_with("0x") || text.starts_with("0X")) {
    base = 16;
    text.remove_prefix(2);
  }
  // from_chars accepts its own leading '-' for signed types, so this rejects a second sign such as
  // "--5" as well as "0x-1".
  if (text.empty() || text.front() == '-') return std::nullopt;
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // Negating in 64 bits lets "-2147483648" reach int's minimum without overflow.
  if (negative) value = -value;
  if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
    return std::nullopt;
  }
  return static_cast<int>(value);
}

}  // namespace

IniFile IniFile::Parse(std::string_view content) {
  const std::string decoded = Decode(content);
  std::string_view text = decoded;
  // Everything after the first NUL is dropped; with no NUL, find gives npos and substr keeps the
  // whole text.
  text = text.substr(0, text.find('\0'));
  IniFile ini;
  Section* current = nullptr;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = TrimBlanks(text.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      // rfind takes the last ']'; with none, the rest of the line is the name, so "[Unclosed"
      // opens section "Unclosed".
      const size_t close = line.rfind(']');
      const std::string_view name =
          TrimBlanks(close == std::string_view::npos ? line.substr(1) : line.substr(1, close - 1));
      // Duplicate sections are all kept, but Find returns the first, so a later one is never read.
      // current is taken after push_back because push_back may move the earlier sections.
      ini.sections_.push_back({std::string(name), {}});
      current = &ini.sections_.back();
      continue;
    }
    const size_t eq = line.find('=');
    // Lines before any section and lines without '=' are dropped; find takes the first '=', so
    // "Spaced Key = a = b" gives the value "a = b".
    if (current == nullptr || eq == std::string_view::npos) continue;
    current->entries.emplace_back(std::string(TrimBlanks(line.substr(0, eq))),
                                  std::string(Unquote(TrimBlanks(line.substr(eq + 1)))));
  }
  return ini;
}

IniFile IniFile::Read(std::string_view file_text) {
  const auto path = TryToOsPath(file_text);
  // An unmappable or empty path, like a file that cannot be opened below, gives an empty profile
  // rather than raising.
  if (!path || file_text.empty()) return IniFile();
  std::ifstream in(*path, std::ios::binary);
  if (!in) return IniFile();
  std::ostringstream content;
  content << in.rdbuf();
  return Parse(content.str());
}

const IniFile::Section* IniFile::Find(std::string_view section) const {
  for (const Section& s : sections_) {
    if (SameAscii(s.name, section)) return &s;
  }
  return nullptr;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view fallback) const {
  if (const Section* s = Find(section)) {
    for (const auto& [name, value] : s->entries) {
      if (SameAscii(name, key)) return value;
    }
  }
  return std::string(fallback);
}

int IniFile::ReadInteger(std::string_view section, std::string_view key, int fallback) const {
  // A missing key reads as "", which ParseInteger rejects, so absent and non-numeric values both
  // give fallback.
  return ParseInteger(ReadString(section, key, "")).value_or(fallback);
}

std::vector<std::pair<std::string, std::string>> IniFile::ReadSection(
    std::string_view section) const {
  const Section* s = Find(section);
  // The entries are returned as a copy, duplicate keys and written case included.
  return s == nullptr ? std::vector<std::pair<std::string, std::string>>{} : s->entries;
}

bool IniFile::SectionExists(std::string_view section) const { return Find(section) != nullptr; }

std::string ReadProfileString(std::string_view file_text, std::string_view section,
                              std::string_view key, std::string_view fallback) {
  // A new IniFile is read at every call; nothing is kept between calls.
  return IniFile::Read(file_text).ReadString(section, key, fallback);
}

}  // namespace tessary
