/*
 * Reads registry export text into an in-memory map of keys and their values and answers lookups on
 * it. Parse walks the text line by line: each "[key]" line becomes the current Key and each
 * name=value line an entry of it. Parsing stops, with a recorded problem, at the first line it
 * cannot read. NormaliseKey is applied both when storing and when looking up, and value names are
 * upper-cased for by_name, so both compare without case.
 */
#include "platform/registry_file.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/ascii.h"
#include "platform/codepage.h"
#include "platform/exception.h"

namespace tessary {
namespace {

// Upper-cases the path, strips trailing backslashes, and expands HKLM, HKCR or HKCU only as the
// whole first component. "hklm\software\" becomes "HKEY_LOCAL_MACHINE\SOFTWARE", while "HKLMX" is
// left as it is.
std::string NormaliseKey(std::string_view key) {
  std::string k = UpperAscii(key);
  while (!k.empty() && k.back() == '\\') k.pop_back();
  auto replace_root = [&](std::string_view abbrev, std::string_view full) {
    if (k == abbrev ||
        (k.starts_with(abbrev) && k.size() > abbrev.size() && k[abbrev.size()] == '\\')) {
      k = std::string(full) + k.substr(abbrev.size());
    }
  };
  replace_root("HKLM", "HKEY_LOCAL_MACHINE");
  replace_root("HKCR", "HKEY_CLASSES_ROOT");
  replace_root("HKCU", "HKEY_CURRENT_USER");
  return k;
}

// Reads a quoted string at the start of s; returns the text and the rest after the quote.
std::optional<std::pair<std::string, std::string_view>> ReadQuoted(std::string_view s) {
  if (s.empty() || s[0] != '"') return std::nullopt;
  std::string out;
  for (size_t i = 1; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      out += s[++i];
    } else if (s[i] == '"') {
      return std::pair{out, s.substr(i + 1)};
    } else {
      out += s[i];
    }
  }
  return std::nullopt;
}

}  // namespace

RegistryFile RegistryFile::Parse(std::string_view raw) {
  RegistryFile reg;
  std::string converted;
  // A UTF-16LE byte-order mark makes the whole text convert to UTF-8 first; a UTF-8 mark is only
  // skipped. converted keeps the converted text alive while raw views it.
  if (raw.starts_with("\xFF\xFE")) {
    converted = Utf16LeToUtf8(raw.substr(2));
    raw = converted;
  } else if (raw.starts_with("\xEF\xBB\xBF")) {
    raw.remove_prefix(3);
  }
  // current points into keys_, a std::map, whose elements stay in place when later keys are
  // inserted.
  Key* current = nullptr;
  std::string* continued = nullptr;  // a hex value whose line ended with a backslash
  size_t line_no = 0;
  size_t pos = 0;
  auto fail = [&](std::string_view why) {
    reg.problem_ = "line " + std::to_string(line_no) + ": " + std::string(why);
  };
  // fail sets problem_, which also ends this loop; the break after each fail leaves at once.
  while (pos < raw.size() && !reg.problem_) {
    size_t end = raw.find('\n', pos);
    if (end == std::string_view::npos) end = raw.size();
    std::string_view line = TrimBlanks(raw.substr(pos, end - pos));
    pos = end + 1;
    ++line_no;
    // Continuation lines are taken whole after trimming, so their indentation is dropped:
    // "hex:01,\" followed by " 02" gives "hex:01,02". A line without a trailing backslash ends the
    // value. These lines are not checked for comments or keys.
    if (continued != nullptr) {
      const bool more = !line.empty() && line.back() == '\\';
      *continued += line.substr(0, line.size() - (more ? 1 : 0));
      if (!more) continued = nullptr;
      continue;
    }
    if (line.empty() || line[0] == ';') continue;
    if (line == "Windows Registry Editor Version 5.00" || line == "REGEDIT4") continue;
    if (line[0] == '[') {
      if (line.back() != ']') {
        fail("missing ']'");
        break;
      }
      std::string_view name = line.substr(1, line.size() - 2);
      // A "[-key]" deletion is not read; it only clears current.
      if (name.starts_with("-")) {  // a deletion: nothing to read
        current = nullptr;
        continue;
      }
      if (TrimBlanks(name).empty()) {
        fail("empty key name");
        break;
      }
      current = &reg.keys_[NormaliseKey(TrimBlanks(name))];
      continue;
    }
    std::string value_name;
    std::string_view rest;
    if (line[0] == '@') {
      rest = line.substr(1);
    } else if (auto q = ReadQuoted(line)) {
      value_name = q->first;
      rest = q->second;
    } else {
      fail("expected a key in [brackets] or a \"name\"=value line");
      break;
    }
    if (current == nullptr) {
      fail("value outside a key");
      break;
    }
    rest = TrimBlanks(rest);
    if (rest.empty() || rest[0] != '=') {
      fail("missing '=' after the value name");
      break;
    }
    rest = TrimBlanks(rest.substr(1));
    std::string value;
    bool hex = false;
    // A "name"=- deletion is skipped: nothing is stored or removed.
    if (rest == "-") continue;  // a deletion
    if (auto q = ReadQuoted(rest)) {
      if (!TrimBlanks(q->second).empty()) {
        fail("unexpected text after the closing quote");
        break;
      }
      value = Ansi(q->first);
    } else if (rest.size() > 6 && UpperAscii(rest.substr(0, 6)) == "DWORD:") {
      const std::string hex(rest.substr(6));
      char* stop = nullptr;
      const unsigned long v = std::strtoul(hex.c_str(), &stop, 16);
      if (stop == hex.c_str() || *stop != '\0' || hex.size() > 8) {
        fail("malformed dword value");
        break;
      }
      value = std::to_string(v);
    } else if (UpperAscii(rest).starts_with("HEX")) {
      value = std::string(rest);
      hex = true;
    } else {
      fail("value must be \"text\", dword:... or hex:...");
      break;
    }
    const bool continues = hex && value.back() == '\\';
    if (continues) value.pop_back();
    auto& values = current->values;
    // A name seen before, in any case, has its value replaced in place and keeps its first
    // spelling and position. A new name is appended and indexed by its upper-case form.
    const auto [slot, added] = current->by_name.try_emplace(UpperAscii(value_name), values.size());
    std::string* stored = nullptr;
    if (added) {
      stored = &values.emplace_back(std::move(value_name), std::move(value)).second;
    } else {
      stored = &values[slot->second].second;
      *stored = std::move(value);
    }
    // No value is added to the key while the continuation lines follow, so the text stays put.
    if (continues) continued = stored;
  }
  return reg;
}

RegistryFile RegistryFile::Read(const std::filesystem::path& file) {
  // Binary mode hands the bytes, byte-order marks included, to Parse unchanged.
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    RegistryFile reg;
    reg.problem_ = "the file does not exist or cannot be opened";
    return reg;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return Parse(text.str());
}

RegistryFile RegistryFile::Load(const std::filesystem::path& file) {
  RegistryFile reg = Read(file);
  // Read records a problem for a missing file as well as for a malformed one, so both raise here.
  if (reg.problem_) {
    throw Exception("cannot read registry file " + file.string() + ": " + *reg.problem_);
  }
  return reg;
}

bool RegistryFile::HasKey(std::string_view key) const {
  const std::string k = NormaliseKey(key);
  if (keys_.contains(k)) return true;
  // A key listed only as the parent of a subkey exists too, as in a real registry.
  const auto child = keys_.lower_bound(k + "\\");
  // std::map is ordered, so only the first key at or after "K\" needs checking: if it does not
  // start with "K\", no key does. For "HKLM\Software\VL" that key is "...\VLT\...", which fails
  // the test.
  return child != keys_.end() && child->first.starts_with(k + "\\");
}

std::optional<std::string> RegistryFile::Value(std::string_view key, std::string_view name) const {
  const auto it = keys_.find(NormaliseKey(key));
  if (it == keys_.end()) return std::nullopt;
  const auto found = it->second.by_name.find(UpperAscii(name));
  if (found == it->second.by_name.end()) return std::nullopt;
  return it->second.values[found->second].second;
}

std::vector<std::pair<std::string, std::string>> RegistryFile::Values(std::string_view key) const {
  const auto it = keys_.find(NormaliseKey(key));
  if (it == keys_.end()) return {};
  return it->second.values;
}

std::filesystem::path RegistryFilePath() {
  // An empty TESSARY_REGISTRY counts as unset.
  if (const char* env = std::getenv("TESSARY_REGISTRY"); env != nullptr && *env != '\0') return env;
  return "/etc/tessary/registry.reg";
}

// Nothing is cached: each call reads and parses the file, and any problem is left in the result
// rather than raised.
RegistryFile SystemRegistry() { return RegistryFile::Read(RegistryFilePath()); }

}  // namespace tessary
