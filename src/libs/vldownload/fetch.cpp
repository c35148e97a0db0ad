#include "libs/vldownload/fetch.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "common/text.h"
#include "config/tessary_ini.h"
#include "platform/ascii.h"
#include "platform/codepage.h"
#include "platform/exception.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "platform/replacement_file.h"

namespace tessary::vldownload {
namespace {

namespace fs = std::filesystem;

std::string Slashes(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

// A drive letter ("D:"), a share ("\\srv"), or a POSIX absolute path counts as complete. A single
// leading "\" does not, so such a name stays relative.
bool IsCompletePath(std::string_view text) {
  const bool drive = text.size() >= 2 && text[1] == ':' &&
                     ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
  return drive || text.starts_with("\\\\") || text.starts_with('/');
}

// Each part of a relative name as a part of an address: UTF-8, percent-encoded.
std::string AddressPath(std::string_view relative) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // For example, "a b\c.zip" becomes "a%20b/c.zip": separators pass through and every other byte
  // outside the unreserved set is escaped.
  for (const char c : ToUtf8(Slashes(relative))) {
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
        std::string_view("-._~/").find(c) != std::string_view::npos) {
      out += c;
    } else {
      ((out += '%') += kHex[b >> 4]) += kHex[b & 15];
    }
  }
  return out;
}

using CurlUrl = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;
using CurlText = std::unique_ptr<char, decltype(&curl_free)>;

// The file a file:// address names: "file:///srv/x" or "file:///D:/x" (a drive of the system).
fs::path FileOfAddress(const std::string& address) {
  const CurlUrl url(curl_url(), &curl_url_cleanup);
  char* host = nullptr;
  char* path = nullptr;
  if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK ||
      curl_url_get(url.get(), CURLUPART_PATH, &path, CURLU_URLDECODE) != CURLUE_OK) {
    throw Exception("cannot read the address " + address);
  }
  // path_text owns the decoded path and frees it at scope end. The view p below depends on it
  // staying alive.
  const CurlText path_text(path, &curl_free);
  if (curl_url_get(url.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK) {
    const CurlText host_text(host, &curl_free);
    if (*host != '\0' && !SameAscii(host, "localhost")) {
      throw Exception("cannot fetch " + address +
                      ": a file:// address names a file of this "
                      "machine; reach other machines through http:// or a mapped share");
    }
  }
  std::string_view p(path);
  // Turns "/D:/x" into "D:/x" so the drive path is seen as complete.
  if (p.size() >= 3 && p[0] == '/' && p[2] == ':') p.remove_prefix(1);  // "/D:/x"
  return FindWithoutCase(ToOsPath(Ansi(p)));
}

Source SourceOfAddress(const std::string& address) {
  const std::string scheme = UpperAscii(address.substr(0, address.find("://")));
  if (scheme == "FILE") return {.url = {}, .file = FileOfAddress(address)};
  if (scheme == "HTTP" || scheme == "HTTPS") return {.url = address, .file = {}};
  throw Exception("cannot fetch " + address + ": use an http://, https:// or file:// address");
}

void InitCurl() {
  static std::once_flag once;
  // call_once makes libcurl's global setup run a single time, even when several threads fetch at
  // once.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Carries the target file, the byte count and any write error between WriteToSink and
// FetchAddress.
struct Sink {
  ReplacementFile* file;
  uint64_t bytes = 0;
  std::string error{};
};

// Returning fewer bytes than offered makes libcurl abort with a write error. The stored exception
// text then becomes the reported reason.
size_t WriteToSink(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  try {
    sink->file->Write(std::string_view(data, size * count));
    sink->bytes += size * count;
    return size * count;
  } catch (const std::exception& e) {
    sink->error = e.what();
    return 0;  // ends the transfer
  }
}

FetchResult FetchAddress(const std::string& url, const fs::path& target,
                         const FetchOptions& options) {
  InitCurl();
  const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(),
                                                                 &curl_easy_cleanup);
  if (!curl) throw Exception("cannot fetch " + url + ": libcurl could not start a transfer");
  // The target stays untouched unless Commit below is reached, which happens only after a
  // successful transfer.
  ReplacementFile file(target);
  Sink sink{&file};
  char error[CURL_ERROR_SIZE] = "";
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
  // With FAILONERROR an HTTP status of 400 or more fails the transfer instead of saving the error
  // page.
  curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
  // Without NOSIGNAL, libcurl's time-outs could use signals, which does not suit threaded callers.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, options.timeout_seconds);
  // A transfer that moves nothing for the whole time-out is given up; a slow one goes on.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, options.timeout_seconds);
  // Nor does a transfer that trickles along: the whole download has a deadline.
  curl_easy_setopt(h, CURLOPT_TIMEOUT, options.deadline_seconds);
  curl_easy_setopt(h, CURLOPT_USERAGENT, options.user_agent.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &WriteToSink);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  const CURLcode rc = curl_easy_perform(h);
  FetchResult result{.bytes = sink.bytes, .status = 0};
  // Read even after a failure; it stays 0 when no answer arrived.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &result.status);
  if (rc != CURLE_OK) {
    // The first non-empty reason wins: the file's write error, then libcurl's detailed buffer,
    // then the generic text for rc.
    std::string why = !sink.error.empty() ? sink.error
                      : error[0] != '\0'  ? std::string(error)
                                          : std::string(curl_easy_strerror(rc));
    // libcurl reports both time-outs with one code, so its message prefix tells them apart. With a
    // time-out of 60 this reads "the transfer stalled: nothing arrived for 60 s ...".
    if (rc == CURLE_OPERATION_TIMEDOUT && why.starts_with("Operation too slow")) {
      why = "the transfer stalled: nothing arrived for " + std::to_string(options.timeout_seconds) +
            " s (StallSeconds of section [Upgrader]; " + why + ")";
    } else if (rc == CURLE_OPERATION_TIMEDOUT && why.starts_with("Operation timed out")) {
      why = "the download did not finish within its deadline of " +
            std::to_string(options.deadline_seconds) +
            " s (DeadlineSeconds of section [Upgrader]; " + why + ")";
    }
    throw Exception("cannot fetch " + url + ": " + why);
  }
  file.Commit(0644);
  return result;
}

}  // namespace

bool IsAddress(std::string_view text) {
  const size_t end = text.find("://");
  if (end == 0 || end == std::string_view::npos) return false;
  for (size_t i = 0; i < end; ++i) {
    const char c = text[i];
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!letter && (i == 0 || ((c < '0' || c > '9') && c != '+' && c != '-' && c != '.'))) {
      return false;
    }
  }
  return true;
}

std::string ConfiguredUpdateSource() {
  TTessaryIniS ini;
  if (ini.IniFileName.empty()) return "";
  const std::string source =
      Trim(ReadProfileString(ini.IniFileName, "Upgrader", "UpdateSource", ""));
  if (source.empty() || IsAddress(source)) return source;
  // A relative directory is expanded against ServerPath. The trailing backslash marks it as a
  // directory.
  return ExpandPath(IncludeTrailingBackslash(source), ini.ServerPath);
}

Source ResolveSource(std::string_view remote, std::string_view base) {
  const std::string name = Trim(remote);
  if (IsAddress(name)) return SourceOfAddress(Slashes(name));
  if (IsCompletePath(name)) return {.url = {}, .file = FindWithoutCase(ToOsPath(name))};
  const std::string root = base.empty() ? ConfiguredUpdateSource() : Trim(base);
  if (root.empty()) {
    throw Exception("the published archive " + ToUtf8(name) +
                    " is named relative to the update source, and none is configured: set "
                    "UpdateSource in section [Upgrader] of the server configuration "
                    "(TessaryS.ini) to an address or a directory");
  }
  // Leading separators are dropped so "\mods\a.zip" joins as "mods\a.zip" below the root. A name
  // made only of separators becomes "".
  const size_t start = name.find_first_not_of("\\/");
  const std::string relative = start == std::string::npos ? "" : name.substr(start);
  if (IsAddress(root)) {
    std::string address = Slashes(root);
    if (!address.ends_with('/')) address += '/';
    return SourceOfAddress(address + AddressPath(relative));
  }
  return {.url = {}, .file = FindWithoutCase(ToOsPath(IncludeTrailingBackslash(root) + relative))};
}

FetchResult Fetch(const Source& source, const fs::path& target, const FetchOptions& options) {
  if (!source.url.empty()) return FetchAddress(source.url, target, options);
  std::error_code ec;
  // With an error code, an unreadable path yields false and is reported as missing.
  if (!fs::is_regular_file(source.file, ec)) {
    throw Exception("the published archive " + source.file.string() + " does not exist");
  }
  ReplaceFileWithCopy(source.file, target);
  return {.bytes = fs::file_size(target, ec), .status = 0};
}

}  // namespace tessary::vldownload
