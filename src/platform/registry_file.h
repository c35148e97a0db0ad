#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tessary {

// A read-only registry held in a text file in the .reg export format:
//   [HKEY_LOCAL_MACHINE\Software\VLT\Tessary]
//   "ServerPath"="/srv/tessary"
// Key paths and value names compare without case; HKLM and HKCR abbreviate the two roots.
// String values are returned in the system code page; dword values as decimal text.
class RegistryFile {
 public:
  RegistryFile() = default;

  // Reads export text (UTF-8, or UTF-16 with its byte-order mark). Reading stops at the first
  // malformed line; the entries before it are kept and Problem() says what was wrong,
  // e.g. "line 7: missing ']'".
  static RegistryFile Parse(std::string_view text);
  // Reads a file; a missing or unreadable file gives an empty registry and a Problem().
  static RegistryFile Read(const std::filesystem::path& file);
  // As Read, but raises Exception "cannot read registry file F: <problem>" on any problem.
  static RegistryFile Load(const std::filesystem::path& file);

  bool HasKey(std::string_view key) const;
  // The value, or nullopt when the key or the value is missing. "" names the default value.
  std::optional<std::string> Value(std::string_view key, std::string_view name) const;
  // All values of a key in file order, names as written.
  std::vector<std::pair<std::string, std::string>> Values(std::string_view key) const;

  const std::optional<std::string>& Problem() const { return problem_; }

 private:
  struct Key {
    std::vector<std::pair<std::string, std::string>> values;
    // Position in values by upper-case name, so that reading a file stays linear in its size.
    std::unordered_map<std::string, size_t> by_name;
  };
  std::map<std::string, Key> keys_;  // by normalised key path
  std::optional<std::string> problem_;
};

// The registry file of this process: $TESSARY_REGISTRY, else /etc/tessary/registry.reg.
std::filesystem::path RegistryFilePath();
// Reads RegistryFilePath() anew.
RegistryFile SystemRegistry();

inline constexpr std::string_view kTessaryKey = "HKEY_LOCAL_MACHINE\\Software\\VLT\\Tessary";
// The upgrader's key: its value "GoAhead" switches the self-update of module files on.
inline constexpr std::string_view kUpgraderKey = "HKEY_LOCAL_MACHINE\\Software\\PLOV\\Orbelin";

}  // namespace tessary
