/*
 * Turns the Windows-style path texts the system stores into paths of this machine and answers
 * file-system questions about them. ToOsPath picks the share, drive or plain form. It looks drives
 * and shares up in the Drives key through DriveMap, which keeps one parsed copy per registry path
 * and file time. Join then glues the mapped root to the rest of the text. The queries go through
 * TryToOsPath, so a text with no mapping reads as absent instead of raising.
 */
#include "platform/paths.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <system_error>

#include "platform/ascii.h"
#include "platform/codepage.h"
#include "platform/exception.h"
#include "platform/registry_file.h"

namespace tessary {
namespace {

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Drive and share mappings of the current registry file, reloaded when the file changes.
std::map<std::string, std::string> DriveMap() {
  static std::mutex mu;
  static std::string cached_path;
  static std::filesystem::file_time_type cached_time;
  static std::map<std::string, std::string> cached;
  const std::filesystem::path file = RegistryFilePath();
  std::error_code ec;
  const auto time = std::filesystem::last_write_time(file, ec);
  std::lock_guard lock(mu);
  // The map is reloaded when the registry path has changed, when the file's time differs from the
  // cached one, or when its time cannot be read at all. A missing file is therefore read again on
  // every call.
  if (file.string() != cached_path || (!ec && time != cached_time) || ec) {
    cached.clear();
    const RegistryFile reg = RegistryFile::Read(file);
    // Keys are stored in the form ToOsPath looks up: upper case, "D:" as "D", and a share without
    // trailing backslashes, so "\\nas\share\" becomes "\\NAS\SHARE". The size bound keeps the
    // leading "\\" of a share.
    for (const auto& [name, value] : reg.Values(std::string(kTessaryKey) + "\\Drives")) {
      std::string key = UpperAscii(name);
      if (key.size() == 2 && key[1] == ':') key.pop_back();
      while (key.size() > 2 && key.back() == '\\') key.pop_back();
      cached[key] = value;
    }
    cached_path = file.string();
    cached_time = ec ? std::filesystem::file_time_type{} : time;
  }
  // The map is returned by value, so the caller's copy survives another thread clearing and
  // refilling the cache.
  return cached;
}

std::string Slashes(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

// Leading slashes of the rest are dropped so that / appends to base rather than replacing it with
// an absolute path. For example "/mnt/nas" and "\x\y.dll" give "/mnt/nas/x/y.dll". An empty rest
// gives the root itself.
std::filesystem::path Join(const std::string& root, std::string_view rest_text) {
  std::string rest = Slashes(rest_text);
  while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
  std::filesystem::path base = ToUtf8(root);
  return rest.empty() ? base : base / ToUtf8(rest);
}

}  // namespace

std::optional<std::filesystem::path> TryToOsPath(std::string_view text) {
  try {
    return ToOsPath(text);
  } catch (const Exception&) {
    return std::nullopt;
  }
}

std::filesystem::path ToOsPath(std::string_view text) {
  // The share runs up to the third backslash. In "\\NAS\share\x\y.dll" server_end is 5 and
  // share_end is 11, which leaves "\x\y.dll" to join the mapped root. With fewer backslashes the
  // whole text is the share and the rest is empty.
  if (text.size() >= 2 && text[0] == '\\' && text[1] == '\\') {
    // \\server\share\rest
    const size_t server_end = text.find('\\', 2);
    const size_t share_end = server_end == std::string_view::npos ? std::string_view::npos
                                                                  : text.find('\\', server_end + 1);
    const std::string_view share = text.substr(0, share_end);
    const auto map = DriveMap();
    const auto it = map.find(UpperAscii(share));
    if (it == map.end()) {
      throw Exception("no mapping for the network share " + ToUtf8(share) + ": add it under [" +
                      std::string(kTessaryKey) + "\\Drives] in " + RegistryFilePath().string());
    }
    return Join(it->second, share_end == std::string_view::npos ? "" : text.substr(share_end));
  }
  if (text.size() >= 2 && text[1] == ':' && IsDriveLetter(text[0])) {
    const std::string drive(1,
                            static_cast<char>(std::toupper(static_cast<unsigned char>(text[0]))));
    const auto map = DriveMap();
    const auto it = map.find(drive);
    if (it == map.end()) {
      throw Exception("no mapping for drive " + drive + ": add \"" + drive +
                      "\"=\"/some/dir\" under [" + std::string(kTessaryKey) + "\\Drives] in " +
                      RegistryFilePath().string());
    }
    return Join(it->second, text.substr(2));
  }
  // Neither a share nor a drive: only the slashes change, so "\Log" becomes "/Log" at the machine
  // root and "rel\a" stays relative.
  return std::filesystem::path(ToUtf8(Slashes(text)));
}

bool FileExists(std::string_view text) {
  const auto p = TryToOsPath(text);
  std::error_code ec;
  // An empty text counts as absent, and errors of the query fold into false.
  return p && !text.empty() && std::filesystem::is_regular_file(*p, ec);
}

bool DirectoryExists(std::string_view text) {
  const auto p = TryToOsPath(text);
  std::error_code ec;
  return p && !text.empty() && std::filesystem::is_directory(*p, ec);
}

bool ForceDirectories(std::string_view text) {
  if (text.empty()) return false;
  const auto p = TryToOsPath(text);
  if (!p) return false;
  std::error_code ec;
  // The creation error is ignored. The result rests only on whether a directory is there
  // afterwards, so one that already exists gives true.
  std::filesystem::create_directories(*p, ec);
  return std::filesystem::is_directory(*p, ec);
}

// ':' counts as a separator too, so "D:a.ini" gives "D:". A text with no separator gives "".
std::string ExtractFilePath(std::string_view text) {
  const size_t pos = text.find_last_of("\\/:");
  return pos == std::string_view::npos ? std::string() : std::string(text.substr(0, pos + 1));
}

std::string ExtractFileName(std::string_view text) {
  const size_t pos = text.find_last_of("\\/:");
  return std::string(pos == std::string_view::npos ? text : text.substr(pos + 1));
}

std::string FromOsPath(const std::filesystem::path& path) { return Ansi(path.string()); }

std::string IncludeTrailingBackslash(std::string_view dir) {
  std::string out(dir);
  // A backslash is appended unless the text already ends in "\" or "/". An empty text becomes "\".
  if (out.empty() || (out.back() != '\\' && out.back() != '/')) out += '\\';
  return out;
}

std::filesystem::path ExecutableDirectory() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::current_path(ec) : exe.parent_path();
}

std::string TemporaryDirectory() {
  const char* env = std::getenv("TMPDIR");
  return env != nullptr && *env != '\0' ? FromOsPath(env) : "/tmp";
}

std::filesystem::path FindWithoutCase(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // An exact match on disk returns at once without scanning, which is how the exact spelling wins
  // over other casings.
  if (fs::exists(path, ec)) return path;
  fs::path found = path.root_path();
  for (const fs::path& name : path.relative_path()) {
    fs::path next = found / name;
    // Each component is first tried as spelled. A missing one scans its parent and takes the first
    // entry whose name matches without ASCII case, in the order the listing yields. A relative
    // path scans "." for its first component.
    if (!fs::exists(next, ec)) {
      bool matched = false;
      for (fs::directory_iterator it(found.empty() ? fs::path(".") : found, ec), end;
           !ec && it != end; it.increment(ec)) {
        if (SameAscii(it->path().filename().string(), name.string())) {
          next = found / it->path().filename();
          matched = true;
          break;
        }
      }
      // One unmatched component gives back the whole original path, not the part found so far.
      if (!matched) return path;
    }
    found = std::move(next);
  }
  return found;
}

}  // namespace tessary
