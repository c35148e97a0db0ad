/*
 * Keeps module files current with their published versions. CheckNewFile looks the file up in
 * FILELIST and hands the row to UpdateFile. When the update library says the local copy is out of
 * date, UpdateFile downloads the zip into a DownloadFile beside the target. With a TrustedKey set,
 * it also fetches and verifies a signature, then unpacks the archive. It then compares file
 * identities to tell whether the file was replaced and sets its time to the published stamp.
 * Failures are caught, written to the update log and returned as false with error filled.
 */
#include "update/new_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>

#include "common/text.h"
#include "diagnostics/message_box.h"
#include "platform/codepage.h"
#include "platform/exception.h"
#include "platform/paths.h"
#include "platform/registry_file.h"
#include "update/signature.h"
#include "update/stamp.h"
#include "update/update_log.h"
#include "update/upgrader_settings.h"
#include "update/vl_download.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;

// One step of an update: run until it succeeds; on failure the message
// "<what> new file[<file>] failed. <error>" is offered for a retry when interactive, and
// raised when the answer is Abort or nobody is asked.
void RunStep(std::string_view what, std::string_view shown, bool interactive, std::string& error,
             const std::function<bool()>& step) {
  // Each attempt starts with an empty error, so the message names only that attempt's reason; a
  // non-interactive run throws on its first failure.
  for (;;) {
    error.clear();
    if (step()) return;
    const std::string message =
        std::string(what) + " new file[" + std::string(shown) + "] failed. " + error;
    if (!interactive || MessageDlg(message, {DialogButton::kAbort, DialogButton::kRetry},
                                   DialogButton::kAbort) != DialogButton::kRetry) {
      throw Exception(message);
    }
  }
}

// A file of its own for a download, beside the file it updates (".<name>.XXXXXX<suffix>"): made
// here, so no other file or link can stand in its place, and removed again by the destructor.
class DownloadFile {
 public:
  DownloadFile(const fs::path& beside, std::string_view suffix) {
    std::string pattern =
        (beside.parent_path() / ("." + beside.filename().string() + ".XXXXXX")).string() +
        std::string(suffix);
    // The six X's before the suffix are replaced by unique characters and the file is created
    // exclusively; the suffix length keeps its trailing characters, e.g. 4 for ".zip".
    const int fd = ::mkostemps(pattern.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
    if (fd < 0) {
      throw Exception("cannot create a file for the download beside " + beside.string() + ": " +
                      std::strerror(errno));
    }
    ::close(fd);
    path_ = pattern;
  }
  DownloadFile(const DownloadFile&) = delete;
  DownloadFile& operator=(const DownloadFile&) = delete;
  // The file is unlinked on every exit, whether the update succeeded or threw, so no archive or
  // signature stays beside the module.
  ~DownloadFile() { ::unlink(path_.c_str()); }

  const fs::path& Path() const { return path_; }
  // The name as the library is handed it.
  std::string Text() const { return FromOsPath(path_); }

 private:
  fs::path path_;
};

// The text of a small downloaded file (a signature), read without following a link.
std::string ReadSmallFile(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) throw Exception("cannot read " + file.string() + ": " + std::strerror(errno));
  // One read of at most 4096 bytes: a longer file is cut there, and a failed read gives an empty
  // text.
  std::string text(4096, '\0');
  ssize_t n = 0;
  do {
    n = ::read(fd, text.data(), text.size());
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return text;
}

// Identity of the file at path (not following a link); nullopt when there is none.
std::optional<std::pair<dev_t, ino_t>> FileIdentity(const fs::path& path) {
  struct stat st {};
  // lstat reports a link itself rather than what it points to.
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return std::make_pair(st.st_dev, st.st_ino);
}

}  // namespace

std::string DisplayPath(std::string_view stored) {
  const std::optional<fs::path> os = TryToOsPath(stored);
  // A path that maps to this machine is normalized lexically, dropping "." and redundant
  // separators.
  return os ? FromOsPath(os->lexically_normal()) : std::string(stored);
}

std::optional<bool> ReadUpgraderSwitch() {
  const RegistryFile registry = SystemRegistry();
  if (!registry.HasKey(kUpgraderKey)) return std::nullopt;
  // A missing or empty value, or anything other than "1" after trimming, means updates are off.
  return Trim(registry.Value(kUpgraderKey, "GoAhead").value_or("")) == "1";
}

bool UpgraderEnabled() {
  const std::optional<bool> on = ReadUpgraderSwitch();
  if (!on) WriteUpdateLog("Read Upgrader Registry Error: No UPGRADER_REGISTRY_PATH");
  return on.value_or(false);
}

std::optional<PublishedFile> FindPublishedFile(db::TVlADOConnection& connection,
                                               std::string_view file_name) {
  db::TVlADOQuery query("qryFileList", &connection);
  query.AddSQL(" select * from FILELIST where FILENAME=:FILENAME ");
  // Only the name, lower-cased, is looked up, e.g. "counters.dll" for "C:\Srv\S_PKG\CounterS.DLL".
  query.ParamByName("FILENAME").SetAsString(LowerCase(ExtractFileName(file_name)));
  query.Open();
  if (query.IsEmpty()) return std::nullopt;
  return PublishedFile{Trim(query.FieldByName("MODIFY").AsString()),
                       Trim(query.FieldByName("PATH").AsString())};
}

std::string RemoteArchiveName(std::string_view folder, std::string_view local_file) {
  return LowerCase(IncludeTrailingBackslash(Trim(folder)) + ExtractFileName(local_file)) + ".zip";
}

bool CheckNewFile(std::string_view file_name, std::string& error,
                  db::TVlADOConnection& connection) {
  // With the upgrader off, every file counts as usable and FILELIST is not read.
  if (!UpgraderEnabled()) return true;
  std::optional<PublishedFile> published;
  try {
    published = FindPublishedFile(connection, file_name);
  } catch (const std::exception& e) {
    // Whether the file is current cannot be told: it is not used as if it were.
    error = "Check new file[" + DisplayPath(file_name) + "] failed. FILELIST: " + e.what();
    WriteUpdateLog(error);
    return false;
  }
  // A file with no FILELIST row is used as it is.
  if (!published) return true;
  // Cleared so that error afterwards holds only this file's reason.
  error.clear();
  // The check always runs interactively, so failed steps offer a retry.
  return UpdateFile(published->modify, published->path, file_name, true, error);
}

bool UpdateFile(std::string_view modify, std::string_view folder, std::string_view file_name,
                bool interactive, std::string& error) {
  if (!UpgraderEnabled()) return true;
  TVLDownLoad library;
  const std::string shown = DisplayPath(file_name);
  try {
    const std::optional<Moment> stamp = ParseStamp(modify);
    // An unreadable stamp is only logged; the comparison below still runs, and no time is set
    // afterwards.
    if (!stamp) {
      WriteUpdateLog("MODIFY \"" + std::string(modify) + "\" of " + ExtractFileName(file_name) +
                     " in FILELIST cannot be read, so " + shown +
                     " is kept as it is (fetched only when missing); write MODIFY as "
                     "YYYY-MM-DD hh:mm:ss");
    }
    // The library compares the local file with modify; when it says the file is current, nothing
    // is fetched.
    if (!library.CompareFileToDown(modify, file_name)) return true;
    // A doubled backslash marks a network path, which is refused before anything is downloaded.
    if (file_name.find("\\\\") != std::string_view::npos) {
      throw Exception("Net File can't update![" + shown + "]");
    }
    const UpgraderSettings settings = ReadUpgraderSettings();
    // An empty TrustedKey applies archives unsigned. A set key is validated before the download,
    // so a malformed key fails without fetching.
    const bool signed_only = !settings.trusted_key.empty();
    if (signed_only) {
      try {
        CheckPublicKey(settings.trusted_key);
      } catch (const std::exception& e) {
        throw Exception("Verify new file[" + shown +
                        "] failed. TrustedKey of section [Upgrader] in " +
                        DisplayPath(settings.ini_file) + " is " + e.what() +
                        "; set it to the public key that tessary-batch update keygen printed");
      }
    }
    const std::string remote = RemoteArchiveName(folder, file_name);
    // The target is resolved without regard to case so that the download file sits beside the file
    // as it is actually spelled.
    const fs::path target = FindWithoutCase(ToOsPath(file_name));
    // The directory must exist before DownloadFile creates its file in it.
    ForceDirectories(ExtractFilePath(file_name));
    const DownloadFile archive(target, ".zip");
    RunStep("DownLoad", shown, interactive, error, [&] {
      int32_t bytes = 0, status = 0;
      return library.DownLoadFileEx(0, library.Text, "PLOV", std::to_string(settings.stall_seconds),
                                    remote, archive.Text(), bytes, error, status, 0);
    });
    if (signed_only) {
      const DownloadFile signature(target, ".sig");
      int32_t bytes = 0, status = 0;
      error.clear();
      // The signature is fetched once, with no retry; any failure rejects the update.
      if (!library.DownLoadFileEx(0, library.Text, "PLOV", std::to_string(settings.stall_seconds),
                                  remote + ".sig", signature.Text(), bytes, error, status, 0)) {
        throw Exception("Verify new file[" + shown + "] failed. No signature could be fetched (" +
                        remote + ".sig): " + error +
                        "; with a TrustedKey set only signed archives are applied");
      }
      bool valid = false;
      try {
        valid = VerifyArchive(archive.Path(), remote, ReadSmallFile(signature.Path()),
                              settings.trusted_key);
      } catch (const std::exception& e) {
        throw Exception("Verify new file[" + shown + "] failed. The signature " + remote +
                        ".sig is unusable: " + e.what());
      }
      if (!valid) {
        throw Exception("Verify new file[" + shown + "] failed. The signature " + remote +
                        ".sig does not match the archive under the TrustedKey of section "
                        "[Upgrader]; the archive is not applied");
      }
    }
    // The file's identity before unpacking. No file afterwards, or the same identity, is taken to
    // mean the archive did not replace it.
    const auto before = FileIdentity(target);
    RunStep("Unzip", shown, interactive, error, [&] {
      return library.UnZipFilesOrDir(archive.Text(), ExtractFilePath(file_name), error);
    });
    // Looked up again because unpacking may have created the file under a different case.
    const fs::path updated = FindWithoutCase(ToOsPath(file_name));
    const auto after = FileIdentity(updated);
    if (!after || after == before) {
      WriteUpdateLog("Unzip new file[" + shown + "]: the archive " + remote + " held no " +
                     ExtractFileName(file_name) + "; the file is as it was");
    } else if (stamp) {
      // The published time, so that the next check finds the file current even when the stamp
      // lies ahead of this machine's clock.
      SetModificationTime(updated, *stamp);
      if (*stamp > std::chrono::system_clock::now()) {
        WriteUpdateLog("MODIFY " + std::string(modify) + " of " + ExtractFileName(file_name) +
                       " in FILELIST lies in the future; " + shown +
                       " was given that time and counts as current until MODIFY is raised");
      }
    }
    WriteUpdateLog("Updated file[" + shown + "] to the version of " + std::string(modify) +
                   (signed_only ? " (signature verified)"
                                : " (unverified: no TrustedKey in section [Upgrader] of "
                                  "TessaryS.ini)"));
    return true;
  } catch (const std::exception& e) {
    error = e.what();
    WriteUpdateLog(error);
    return false;
  }
}

}  // namespace tessary
