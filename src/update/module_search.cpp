/*
 * Finds a program's batch module file, the program code plus "S.so", across the module
 * directories, matching the file name without regard to case. FindBatchModule takes the first
 * directory whose file exists and passes CheckNewFile. Otherwise it falls back to the directory
 * PackageDirectory picks, so that a published module missing there can be fetched. The same
 * update_error text is passed to every check.
 */
#include "update/module_search.h"

#include "common/text.h"
#include "platform/paths.h"
#include "update/new_file.h"

namespace tessary {

std::string FileInDirectory(std::string_view dir, std::string_view file_name) {
  const std::string file = std::string(dir) + std::string(file_name);
  const auto os_file = TryToOsPath(file);
  // A path with no place on this machine is returned as spelled, since there is nothing to search.
  if (!os_file) return file;
  const std::filesystem::path found = FindWithoutCase(*os_file);
  return found == *os_file ? file : std::string(dir) + FromOsPath(found.filename());
}

const std::string* PackageDirectory(const std::vector<std::string>& dirs) {
  for (const std::string& dir : dirs) {
    if (UpperCase(dir).find("S_PKG") != std::string::npos) return &dir;
  }
  return dirs.empty() ? nullptr : &dirs.front();
}

ModuleLookup FindBatchModule(const std::vector<std::string>& dirs, std::string_view program_code,
                             db::TVlADOConnection& connection) {
  ModuleLookup lookup;
  const std::string file_name = std::string(program_code) + "S.so";
  for (const std::string& dir : dirs) {
    const std::string candidate = FileInDirectory(dir, file_name);
    if (FileExists(candidate) && CheckNewFile(candidate, lookup.update_error, connection)) {
      lookup.file = candidate;
      return lookup;
    }
  }
  const std::string* dir = PackageDirectory(dirs);
  if (dir != nullptr &&
      CheckNewFile(FileInDirectory(*dir, file_name), lookup.update_error, connection)) {
    lookup.file = FileInDirectory(*dir, file_name);  // spelled as the fetched file is
  }
  return lookup;
}

}  // namespace tessary
