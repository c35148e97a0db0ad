#include "update/new_file.h"

#include <functional>

#include "common/text.h"
#include "diagnostics/message_box.h"
#include "platform/exception.h"
#include "platform/paths.h"
#include "platform/registry_file.h"
#include "update/update_log.h"
#include "update/vl_download.h"

namespace tessary {
namespace {

// One step of an update: run until it succeeds; on failure the message
// "<what> new file[<file>] failed. <error>" is offered for a retry when interactive, and
// raised when the answer is Abort or nobody is asked.
void RunStep(std::string_view what, std::string_view file_name, bool interactive,
             std::string& error, const std::function<bool()>& step) {
  for (;;) {
    error.clear();
    if (step()) return;
    const std::string message =
        std::string(what) + " new file[" + std::string(file_name) + "] failed. " + error;
    if (!interactive || MessageDlg(message, {DialogButton::kAbort, DialogButton::kRetry},
                                   DialogButton::kAbort) != DialogButton::kRetry) {
      throw Exception(message);
    }
  }
}

}  // namespace

std::optional<bool> ReadUpgraderSwitch() {
  const RegistryFile registry = SystemRegistry();
  if (!registry.HasKey(kUpgraderKey)) return std::nullopt;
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
  query.ParamByName("FILENAME").SetAsString(LowerCase(ExtractFileName(file_name)));
  query.Open();
  if (query.IsEmpty()) return std::nullopt;
  return PublishedFile{Trim(query.FieldByName("MODIFY").AsString()),
                       Trim(query.FieldByName("PATH").AsString())};
}

std::string RemoteArchiveName(std::string_view folder, std::string_view local_file) {
  return LowerCase(IncludeTrailingBackslash(Trim(folder)) + ExtractFileName(local_file)) + ".zip";
}

std::string LocalArchiveName(std::string_view local_file) {
  return IncludeTrailingBackslash(TemporaryDirectory()) + ExtractFileName(local_file) + ".zip";
}

bool CheckNewFile(std::string_view file_name, std::string& error,
                  db::TVlADOConnection& connection) {
  if (!UpgraderEnabled()) return true;
  std::optional<PublishedFile> published;
  try {
    published = FindPublishedFile(connection, file_name);
  } catch (const std::exception& e) {
    // Whether the file is current cannot be told: it is not used as if it were.
    error = "Check new file[" + std::string(file_name) + "] failed. FILELIST: " + e.what();
    WriteUpdateLog(error);
    return false;
  }
  if (!published) return true;
  error.clear();
  return UpdateFile(published->modify, published->path, file_name, true, error);
}

bool UpdateFile(std::string_view modify, std::string_view folder, std::string_view file_name,
                bool interactive, std::string& error) {
  if (!UpgraderEnabled()) return true;
  TVLDownLoad library;
  if (!library.LoadError().empty()) WriteUpdateLog(library.LoadError());
  try {
    if (!library.CompareFileToDown(modify, file_name)) return true;
    if (file_name.find("\\\\") != std::string_view::npos) {
      throw Exception("Net File can't update![" + std::string(file_name) + "]");
    }
    const std::string remote = RemoteArchiveName(folder, file_name);
    const std::string local = LocalArchiveName(file_name);
    RunStep("DownLoad", file_name, interactive, error, [&] {
      int32_t bytes = 0, status = 0;
      return library.DownLoadFileEx(0, library.Text, "PLOV", "60", remote, local, bytes, error,
                                    status, 0);
    });
    RunStep("Unzip", file_name, interactive, error,
            [&] { return library.UnZipFilesOrDir(local, ExtractFilePath(file_name), error); });
    return true;
  } catch (const std::exception& e) {
    error = e.what();
    WriteUpdateLog(error);
    return false;
  }
}

}  // namespace tessary
