// VLDownLoad.so: the update library the module loads by name. Three exports, texts as
// zero-terminated strings in the system code page, error texts returned in the caller's buffer
// of kErrorBufferSize bytes. No exception leaves an export.

#include <charconv>
#include <cstdint>
#include <string>
#include <type_traits>

#include "libs/vldownload/error_buffer.h"
#include "libs/vldownload/fetch.h"
#include "libs/vldownload/unpack.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "update/stamp.h"
#include "update/upgrader_settings.h"
#include "update/vl_download.h"

namespace {

namespace vl = tessary::vldownload;

std::string_view Text(const char* text) { return text != nullptr ? text : ""; }

void SetError(char* buffer, std::string_view utf8) {
  vl::CopyErrorText(tessary::Ansi(utf8), buffer, vl::kErrorBufferSize, tessary::SystemCodePage());
}

// Runs work; on an error puts its text into the buffer and gives false.
template <typename Work>
bool Guarded(char* error, Work&& work) {
  try {
    work();
    SetError(error, "");
    return true;
  } catch (const std::exception& e) {
    SetError(error, tessary::ToUtf8(e.what()));
  } catch (...) {
    SetError(error, "unknown error");
  }
  return false;
}

long Seconds(std::string_view text, long fallback) {
  long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && value > 0 ? value : fallback;
}

}  // namespace

extern "C" {

// True when the local file is missing or older than the published stamp (see update/stamp.h for
// the forms a stamp may take); an unreadable stamp leaves an existing file as it is.
__attribute__((visibility("default"))) bool CompareFileToDown(const char* modify,
                                                              const char* local_file) {
  try {
    return tessary::NeedsReplacing(Text(modify), tessary::ToOsPath(Text(local_file)));
  } catch (...) {
    return true;  // a file that cannot be reached is not current
  }
}

// Fetches the archive remote to the file local. source: the address or directory a relative
// remote name is resolved against, "" for the installation's update source; product: named in
// the user agent of HTTP requests; timeout: seconds for connecting and for a stalled transfer
// (60 when not a positive number). The whole download ends at the deadline of the installation's
// settings (DeadlineSeconds of section [Upgrader], update/upgrader_settings.h). Out: *bytes the
// archive's size, *status the HTTP status of the answer (0 for files). mode and reserved are not
// used.
__attribute__((visibility("default"))) bool VLDownLoadFileEx(
    int32_t /*mode*/, const char* source, const char* product, const char* timeout,
    const char* remote, const char* local, int32_t* bytes, char* error, int32_t* status,
    uint8_t /*reserved*/) {
  return Guarded(error, [&] {
    if (bytes != nullptr) *bytes = 0;
    if (status != nullptr) *status = 0;
    const vl::Source from = vl::ResolveSource(Text(remote), Text(source));
    const vl::FetchOptions options{
        .timeout_seconds = Seconds(Text(timeout), 60),
        .deadline_seconds = tessary::ReadUpgraderSettings().deadline_seconds,
        .user_agent =
            std::string(Text(product).empty() ? "Tessary" : Text(product)) + " VLDownLoad/1.0"};
    const vl::FetchResult result = vl::Fetch(from, tessary::ToOsPath(Text(local)), options);
    if (bytes != nullptr)
      *bytes = static_cast<int32_t>(std::min<uint64_t>(result.bytes, INT32_MAX));
    if (status != nullptr) *status = static_cast<int32_t>(result.status);
  });
}

// Unpacks the zip archive into dir, whole or not at all, within the installation's limits
// (MaxUnpackedMB and MaxRatio of section [Upgrader]); *files the number of files written.
__attribute__((visibility("default"))) bool UnZipFilesOrDir(const char* archive, const char* dir,
                                                            char* error, int32_t* files) {
  return Guarded(error, [&] {
    if (files != nullptr) *files = 0;
    const tessary::UpgraderSettings settings = tessary::ReadUpgraderSettings();
    const int n =
        vl::Unpack(tessary::ToOsPath(Text(archive)), tessary::ToOsPath(Text(dir)),
                   {.max_bytes = settings.MaxUnpackedBytes(), .max_ratio = settings.max_ratio});
    if (files != nullptr) *files = n;
  });
}

}  // extern "C"

// The exports have the types the module calls them through.
static_assert(std::is_same_v<decltype(&CompareFileToDown), tessary::CompareFileToDownFunction>);
static_assert(std::is_same_v<decltype(&VLDownLoadFileEx), tessary::VLDownLoadFileExFunction>);
static_assert(std::is_same_v<decltype(&UnZipFilesOrDir), tessary::UnZipFilesOrDirFunction>);
