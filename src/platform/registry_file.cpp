#include "platform/registry_file.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/ascii.h"
#include "platform/codepage.h"
#include "platform/exception.h"

namespace tessary {
namespace {

std::string NormaliseKey(std::string_view key) {
  std::string k = UpperAscii(key);
  while (!k.empty() && k.back() == '\\') k.pop_back();
  auto replace_root = [&](std::string_view abbrev, std::string_view full) {
    if (k == abbrev || (k.starts_with(abbrev) && k.size() > abbrev.size() && k[abbrev.size()] == '\\')) {
      k = std::string(full) + k.substr(abbrev.size());
    }
  };
  replace_root("HKLM", "HKEY_LOCAL_MACHINE");
  replace_root("HKCR", "HKEY_CLASSES_ROOT");
  replace_root("HKCU", "HKEY_CURRENT_USER");
  return k;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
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
  if (raw.starts_with("\xFF\xFE")) {
    converted = Utf16LeToUtf8(raw.substr(2));
    raw = converted;
  } else if (raw.starts_with("\xEF\xBB\xBF")) {
    raw.remove_prefix(3);
  }
  Key* current = nullptr;
  std::string pending;  // a hex value continued with a trailing backslash
  size_t line_no = 0;
  size_t pos = 0;
  auto fail = [&](std::string_view why) {
    reg.problem_ = "line " + std::to_string(line_no) + ": " + std::string(why);
  };
  while (pos < raw.size() && !reg.problem_) {
    size_t end = raw.find('\n', pos);
    if (end == std::string_view::npos) end = raw.size();
    std::string_view line = Trim(raw.substr(pos, end - pos));
    pos = end + 1;
    ++line_no;
    if (!pending.empty()) {
      if (!line.empty() && line.back() == '\\') {
        pending += line.substr(0, line.size() - 1);
        continue;
      }
      if (current != nullptr) current->values.back().second += std::string(line);
      pending.clear();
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
      if (name.starts_with("-")) {  // a deletion: nothing to read
        current = nullptr;
        continue;
      }
      if (Trim(name).empty()) {
        fail("empty key name");
        break;
      }
      current = &reg.keys_[NormaliseKey(Trim(name))];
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
    rest = Trim(rest);
    if (rest.empty() || rest[0] != '=') {
      fail("missing '=' after the value name");
      break;
    }
    rest = Trim(rest.substr(1));
    std::string value;
    if (rest == "-") continue;  // a deletion
    if (auto q = ReadQuoted(rest)) {
      if (!Trim(q->second).empty()) {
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
      if (!value.empty() && value.back() == '\\') {
        value.pop_back();
        pending = "1";
      }
    } else {
      fail("value must be \"text\", dword:... or hex:...");
      break;
    }
    auto& values = current->values;
    bool replaced = false;
    for (auto& [n, v] : values) {
      if (UpperAscii(n) == UpperAscii(value_name)) {
        v = value;
        replaced = true;
        break;
      }
    }
    if (!replaced) values.emplace_back(value_name, value);
  }
  return reg;
}

RegistryFile RegistryFile::Read(const std::filesystem::path& file) {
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
  if (reg.problem_) {
    throw Exception("cannot read registry file " + file.string() + ": " + *reg.problem_);
  }
  return reg;
}

bool RegistryFile::HasKey(std::string_view key) const { return keys_.contains(NormaliseKey(key)); }

std::optional<std::string> RegistryFile::Value(std::string_view key, std::string_view name) const {
  const auto it = keys_.find(NormaliseKey(key));
  if (it == keys_.end()) return std::nullopt;
  const std::string wanted = UpperAscii(name);
  for (const auto& [n, v] : it->second.values) {
    if (UpperAscii(n) == wanted) return v;
  }
  return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> RegistryFile::Values(std::string_view key) const {
  const auto it = keys_.find(NormaliseKey(key));
  if (it == keys_.end()) return {};
  return it->second.values;
}

std::filesystem::path RegistryFilePath() {
  if (const char* env = std::getenv("TESSARY_REGISTRY"); env != nullptr && *env != '\0') return env;
  return "/etc/tessary/registry.reg";
}

RegistryFile SystemRegistry() { return RegistryFile::Read(RegistryFilePath()); }

}  // namespace tessary
