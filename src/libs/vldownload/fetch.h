#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace tessary::vldownload {

// Where a published archive is: an address fetched with libcurl (http://, https://) or a file
// of this machine (a plain path, or a file:// address).
struct Source {
  std::string url;             // set for http:// and https://
  std::filesystem::path file;  // set otherwise
};

// True for "scheme://..." texts.
bool IsAddress(std::string_view text);

// The source of an archive named remote (a text in the system code page, with "\" or "/"
// between its parts). A complete name is used as it is: an address ("\" written as "/"), a
// drive path "D:\...", a share "\\srv\share\...", or a POSIX absolute path "/...". Any other
// name (also one starting with a single "\") is relative to base, an address or a directory;
// an empty base stands for the installation's update source (ConfiguredUpdateSource). Names of
// files compare without case when the exact spelling is missing, as they do on the system's
// home platform. Raises Exception when a relative name has no base to go with, or a drive or
// share has no mapping.
Source ResolveSource(std::string_view remote, std::string_view base);

// The update source of the installation: [Upgrader] UpdateSource of the server configuration
// (TessaryS.ini, found through the registry file), an address or a directory (a relative
// directory is below ServerPath); "" when none is configured.
std::string ConfiguredUpdateSource();

struct FetchOptions {
  long timeout_seconds = 60;    // for connecting, and for a transfer that stalls
  long deadline_seconds = 300;  // for the whole download, however slowly it moves
  std::string user_agent;
};

struct FetchResult {
  uint64_t bytes = 0;
  long status = 0;  // HTTP status of the answer; 0 for files
};

// Copies the archive to target through a ReplacementFile, so target is either left as it was
// or holds the whole archive. Raises Exception naming the source and the reason: not found,
// an HTTP error status, a refused or timed-out connection, a transfer cut short, stalled or
// past its deadline.
FetchResult Fetch(const Source& source, const std::filesystem::path& target,
                  const FetchOptions& options);

}  // namespace tessary::vldownload
