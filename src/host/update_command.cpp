#include "host/update_command.h"

#include <algorithm>
#include <iostream>

#include "common/text.h"
#include "host/module_host.h"
#include "platform/codepage.h"
#include "platform/date_time.h"
#include "platform/paths.h"
#include "platform/registry_file.h"
#include "update/module_search.h"
#include "update/new_file.h"
#include "update/update_log.h"
#include "update/vl_download.h"

namespace tessary::host {
namespace {

namespace fs = std::filesystem;

// Every "*.so" file of the module directories, directory by directory, in name order.
std::vector<std::string> InstalledModules(const std::vector<std::string>& dirs) {
  std::vector<std::string> files;
  for (const std::string& dir : dirs) {
    const auto os_dir = TryToOsPath(dir);
    if (!os_dir) continue;
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(*os_dir, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = FromOsPath(it->path().filename());
      if (it->is_regular_file(ec) && LowerCase(name).ends_with(".so")) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) files.push_back(dir + name);
  }
  return files;
}

// A file named on the command line: a path as it is; a bare name in the first module directory
// that holds it without regard to case, else in the package directory, where an update fetches
// it.
std::string NamedModule(const std::string& argument, const std::vector<std::string>& dirs) {
  const std::string text = Ansi(argument);
  if (text.find_first_of("\\/") != std::string::npos) {
    return text.front() == '/' || text.find(':') != std::string::npos || text.starts_with("\\\\")
               ? text
               : FromOsPath(fs::absolute(ToOsPath(text)));
  }
  for (const std::string& dir : dirs) {
    const std::string file = FileInDirectory(dir, text);
    if (FileExists(file)) return file;
  }
  const std::string* package = PackageDirectory(dirs);
  return package != nullptr ? *package + text : text;
}

std::string Shown(const std::string& file) {
  const auto os = TryToOsPath(file);
  return os ? os->lexically_normal().string() : ToUtf8(file);
}

}  // namespace

int RunUpdate(const UpdateArgs& args) {
  db::TVlADOConnection connection;
  OpenRunDatabase(connection);
  const std::vector<std::string> dirs = ModuleDirectories();
  const std::string key = "[" + std::string(kUpgraderKey) + "]";
  const std::optional<bool> on = ReadUpgraderSwitch();
  std::cout << "Updates on this machine: "
            << (!on   ? "off (the registry key " + key + " is missing)"
                : *on ? std::string("on")
                      : "off (\"GoAhead\" under " + key + " is not \"1\")")
            << "\n";
  if (args.apply && !on.value_or(false)) {
    throw Exception("updates are switched off on this machine: set \"GoAhead\"=\"1\" under " + key +
                    " in " + RegistryFilePath().string() + " to apply them");
  }
  std::vector<std::string> files;
  for (const std::string& name : args.files) files.push_back(NamedModule(name, dirs));
  if (args.files.empty()) files = InstalledModules(dirs);
  if (files.empty()) {
    std::cout << "No module files (*.so) in the module directories:";
    for (const std::string& dir : dirs) std::cout << " " << Shown(dir);
    std::cout << "\n";
    return 0;
  }

  TVLDownLoad library;
  int failed = 0;
  for (const std::string& file : files) {
    std::cout << Shown(file) << ": ";
    try {
      const std::optional<PublishedFile> published = FindPublishedFile(connection, file);
      if (!published) {
        std::cout << "not published\n";
        continue;
      }
      const std::string version = ToUtf8(published->modify);
      if (!library.CompareFileToDown(published->modify, file)) {
        std::cout << "current (published: " << version << ")\n";
        continue;
      }
      if (!args.apply) {
        std::cout << (FileExists(file) ? "a newer version is published" : "missing here, published")
                  << " (" << version << ", archive "
                  << ToUtf8(RemoteArchiveName(published->path, file)) << ")\n";
        continue;
      }
      std::string error;
      if (UpdateFile(published->modify, published->path, file, false, error)) {
        std::cout << "updated to the version of " << version << "\n";
      } else {
        ++failed;
        std::cout << "update failed: " << ToUtf8(error)
                  << " (update log: " << ToOsPath(UpdateLogFileName(Now())).string() << ")\n";
      }
    } catch (const std::exception& e) {
      ++failed;
      std::cout << (args.apply ? "update failed: " : "check failed: ") << ToUtf8(e.what())
                << (library.LoadError().empty() ? "" : " (" + ToUtf8(library.LoadError()) + ")")
                << "\n";
    }
  }
  return failed > 0 ? 1 : 0;
}

}  // namespace tessary::host
