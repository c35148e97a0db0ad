/*
 * Implements the update, keygen and sign commands. RunUpdate opens the run database, prints
 * whether updates are switched on and which archives would be accepted, and refuses to apply while
 * they are off. It then checks each named or installed module file against its published record,
 * reporting or updating it, and returns 1 when any file failed. RunKeygen writes a new secret key
 * to a file that must not exist yet and prints the public key. RunSign uses that secret key to
 * write ARCHIVE.sig.
 */
#include "host/update_command.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "common/text.h"
#include "host/module_host.h"
#include "platform/codepage.h"
#include "platform/date_time.h"
#include "platform/paths.h"
#include "platform/registry_file.h"
#include "platform/replacement_file.h"
#include "update/module_search.h"
#include "update/new_file.h"
#include "update/signature.h"
#include "update/stamp.h"
#include "update/update_log.h"
#include "update/upgrader_settings.h"
#include "update/vl_download.h"

namespace tessary::host {
namespace {

namespace fs = std::filesystem;

// Every "*.so" file of the module directories, directory by directory, in name order.
std::vector<std::string> InstalledModules(const std::vector<std::string>& dirs) {
  // Directory texts are joined to file names directly, so each must end with its separator.
  std::vector<std::string> files;
  for (const std::string& dir : dirs) {
    const auto os_dir = TryToOsPath(dir);
    // A directory whose name has no OS path form is skipped.
    if (!os_dir) continue;
    std::vector<std::string> names;
    std::error_code ec;
    // An iteration error ends that directory's listing quietly and keeps the names found so far.
    for (fs::directory_iterator it(*os_dir, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = FromOsPath(it->path().filename());
      // The suffix test ignores case, so "A.SO" counts. Sorting happens per directory, so the
      // order of dirs is kept.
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
  // A slash or backslash marks a path. It stays as given when it begins with '/', holds a ':' or
  // starts with two backslashes; otherwise it is made absolute against the working directory.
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
  // With no package directory, the bare name is returned unchanged.
  return package != nullptr ? *package + text : text;
}

std::string Shown(const std::string& file) { return ToUtf8(DisplayPath(file)); }

}  // namespace

int RunUpdate(const UpdateArgs& args) {
  db::TVlADOConnection connection;
  OpenRunDatabase(connection);
  const std::vector<std::string> dirs = ModuleDirectories();
  const std::string key = "[" + std::string(kUpgraderKey) + "]";
  // nullopt means the registry key is missing; both nullopt and false count as off for --apply.
  const std::optional<bool> on = ReadUpgraderSwitch();
  std::cout << "Updates on this machine: "
            << (!on   ? "off (the registry key " + key + " is missing)"
                : *on ? std::string("on")
                      : "off (\"GoAhead\" under " + key + " is not \"1\")")
            << "\n";
  const UpgraderSettings settings = ReadUpgraderSettings();
  std::string trusted = "only with a valid signature (TrustedKey is set)";
  if (settings.trusted_key.empty()) {
    trusted = "any archive, unverified (recommended: set TrustedKey in section [Upgrader] of " +
              Shown(settings.ini_file.empty() ? "TessaryS.ini" : settings.ini_file) +
              "; see tessary-batch update keygen)";
  } else {
    try {
      // A TrustedKey that fails this check is only reported here, and the command goes on.
      CheckPublicKey(settings.trusted_key);
    } catch (const std::exception& e) {
      trusted = "none: TrustedKey in section [Upgrader] is " + ToUtf8(e.what()) +
                "; set it to the public key that tessary-batch update keygen printed";
    }
  }
  std::cout << "Archives applied: " << trusted << "\n";
  // This is checked after the status lines and before any file is looked up, so a refused apply
  // still shows why and touches nothing.
  if (args.apply && !on.value_or(false)) {
    throw Exception("updates are switched off on this machine: set \"GoAhead\"=\"1\" under " + key +
                    " in " + RegistryFilePath().string() + " to apply them");
  }
  std::vector<std::string> files;
  for (const std::string& name : args.files) files.push_back(NamedModule(name, dirs));
  // The installed modules are listed only when no files were named; the loop above adds nothing in
  // that case.
  if (args.files.empty()) files = InstalledModules(dirs);
  // Finding no module files is not an error, so the command returns 0.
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
      // A false result covers both a current file and an unreadable MODIFY stamp. ParseStamp tells
      // the two apart, and neither counts as a failure.
      if (!library.CompareFileToDown(published->modify, file)) {
        if (ParseStamp(published->modify)) {
          std::cout << "current (published: " << version << ")\n";
        } else {
          std::cout << "kept as it is: MODIFY \"" << version
                    << "\" cannot be read (write it as YYYY-MM-DD hh:mm:ss)\n";
        }
        continue;
      }
      // Without --apply the command only reports. A file that does not exist here, which
      // NamedModule can return, is shown as missing.
      if (!args.apply) {
        std::cout << (FileExists(file) ? "a newer version is published" : "missing here, published")
                  << " (" << version << ", archive "
                  << ToUtf8(RemoteArchiveName(published->path, file)) << ")\n";
        continue;
      }
      std::string error;
      if (UpdateFile(published->modify, published->path, file, false, error)) {
        std::cout << "updated to the version of " << version
                  << (settings.trusted_key.empty() ? " (unverified)" : " (signature verified)")
                  << "\n";
      } else {
        ++failed;
        std::cout << "update failed: " << ToUtf8(error)
                  << " (update log: " << Shown(UpdateLogFileName(Now())) << ")\n";
      }
    } catch (const std::exception& e) {
      // An exception ends only this file's check: it counts as a failure and the loop moves to the
      // next file.
      ++failed;
      std::cout << (args.apply ? "update failed: " : "check failed: ") << ToUtf8(e.what()) << "\n";
    }
  }
  // Files that are unpublished or current do not count, so only failed checks or updates give 1.
  return failed > 0 ? 1 : 0;
}

}  // namespace tessary::host

namespace tessary::host {

int RunKeygen(const std::string& key_file) {
  const SigningKeys keys = GenerateSigningKeys();
  // O_EXCL refuses any existing file and O_NOFOLLOW a symbolic link, and mode 0600 leaves the key
  // readable by its owner only.
  const int fd =
      ::open(key_file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int code = errno;
    throw Exception("cannot write the secret key to " + key_file + ": " + std::strerror(code) +
                    (code == EEXIST ? "; an existing key is never overwritten: name another file "
                                      "with --key, or move the old one away first"
                                    : ""));
  }
  const std::string text = keys.secret_key + "\n";
  // There is a single write call, so a short write counts as a failure just like an error.
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // On any failure the file is removed, so no partial secret key is left behind.
  if (::close(fd) != 0 || !written) {
    ::unlink(key_file.c_str());
    throw Exception("cannot write the secret key to " + key_file + ": " + std::strerror(errno));
  }
  std::cout << "Secret key written to " << key_file
            << " (readable by you only; keep it where archives are signed, never on the "
               "servers).\n"
            << "Public key: " << keys.public_key << "\n"
            << "Trust it in section [Upgrader] of every installation's TessaryS.ini:\n"
            << "  TrustedKey=" << keys.public_key << "\n"
            << "then publish every archive with its signature beside it: tessary-batch update "
               "sign ARCHIVE --key "
            << key_file << "\n";
  return 0;
}

int RunSign(const std::string& archive, const std::string& key_file) {
  std::ifstream in(key_file, std::ios::binary);
  if (!in) {
    throw Exception("cannot read the secret key " + key_file + ": " + std::strerror(errno) +
                    " (make one with tessary-batch update keygen, or name it with --key)");
  }
  std::ostringstream key;
  // The whole file is read, including the trailing newline that RunKeygen writes.
  key << in.rdbuf();
  std::string public_key;
  try {
    // Deriving the public key rejects an unusable key file before the archive is touched. The
    // derived key is printed so the matching TrustedKey can be checked.
    public_key = PublicKeyOf(key.str());
  } catch (const std::exception& e) {
    throw Exception(key_file + " is " + e.what() + " (tessary-batch update keygen writes one)");
  }
  const fs::path file(archive);
  std::error_code ec;
  // A directory, or an error while checking, is also reported as no such file.
  if (!fs::is_regular_file(file, ec)) {
    throw Exception("cannot sign " + archive + ": no such file");
  }
  // The archive's own file name is passed along with its path.
  const std::string signature = SignArchive(file, file.filename().string(), key.str());
  // The signature goes beside the archive, named after the archive's path with ".sig" appended.
  const fs::path signature_file = archive + ".sig";
  ReplacementFile out(signature_file);
  out.Write(signature + "\n");
  out.Commit(0644);
  std::cout << "Signature of " << archive << " (published as "
            << LowerCase(file.filename().string()) << ") written to " << signature_file.string()
            << "\nPublish it beside the archive. It is valid for installations with TrustedKey="
            << public_key << "\n";
  return 0;
}

}  // namespace tessary::host
