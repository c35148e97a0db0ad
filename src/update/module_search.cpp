#include "update/module_search.h"

#include "common/text.h"
#include "platform/paths.h"
#include "update/new_file.h"

namespace tessary {

std::string ModuleCandidate(std::string_view dir, std::string_view program_code) {
  const std::string file = std::string(dir) + std::string(program_code) + "S.so";
  const auto os_file = TryToOsPath(file);
  if (!os_file) return file;
  const std::filesystem::path found = FindWithoutCase(*os_file);
  return found == *os_file ? file : std::string(dir) + FromOsPath(found.filename());
}

ModuleLookup FindBatchModule(const std::vector<std::string>& dirs, std::string_view program_code,
                             db::TVlADOConnection& connection) {
  ModuleLookup lookup;
  if (dirs.empty()) return lookup;
  const std::string* package_dir = nullptr;
  for (const std::string& dir : dirs) {
    if (package_dir == nullptr && UpperCase(dir).find("S_PKG") != std::string::npos) {
      package_dir = &dir;
    }
    const std::string candidate = ModuleCandidate(dir, program_code);
    if (!FileExists(candidate)) continue;
    if (CheckNewFile(candidate, lookup.update_error, connection)) {
      lookup.file = candidate;
      return lookup;
    }
  }
  const std::string& dir = package_dir != nullptr ? *package_dir : dirs.front();
  if (CheckNewFile(ModuleCandidate(dir, program_code), lookup.update_error, connection)) {
    lookup.file = ModuleCandidate(dir, program_code);  // spelled as the fetched file is
  }
  return lookup;
}

}  // namespace tessary
