/*
 * Builds the update log's directory, its daily file name and each line's stamp, then appends lines
 * through AppendLogLine. The directory is the executable's own directory plus "\Log", unless that
 * directory is an installed "bin". In that case the installation's alert-log directory is used
 * instead.
 */
#include "update/update_log.h"

#include "diagnostics/alert_log.h"
#include "platform/paths.h"

namespace tessary {

namespace {

// True for the bin directory of an installed tree, where the libraries are in ../lib/tessary.
bool IsInstalledBinDirectory(const std::filesystem::path& dir) {
  std::error_code ec;
  // The error_code overload makes a missing or unreadable path count as not installed; a plain
  // file at lib/tessary fails is_directory as well.
  return dir.filename() == "bin" && std::filesystem::is_directory(dir / "../lib/tessary", ec);
}

}  // namespace

std::string UpdateLogDirectory(const std::filesystem::path& host_dir,
                               const RegistryFile& registry) {
  if (IsInstalledBinDirectory(host_dir)) return AlertLog::ForInstallation(registry).Directory();
  return FromOsPath(host_dir) + "\\Log";
}

std::string UpdateLogDirectory() {
  const std::filesystem::path host_dir = ExecutableDirectory();
  if (!IsInstalledBinDirectory(host_dir)) return FromOsPath(host_dir) + "\\Log";
  return AlertLog::ForInstallation().Directory();
}

std::string UpdateLogFileName(DateTime moment) {
  // The first eight characters of the stamp are YYYYMMDD, giving one file per day.
  return UpdateLogDirectory() + "\\Alert_VLDownLoadNewFileU_" + StampText(moment).substr(0, 8) +
         ".log";
}

std::string UpdateLogStamp(DateTime moment) {
  const std::string s = StampText(moment);  // YYYYMMDDHHNNSSZZZ
  return s.substr(0, 4) + "/" + s.substr(4, 2) + "/" + s.substr(6, 2) + " " + s.substr(8, 2) + ":" +
         s.substr(10, 2) + ":" + s.substr(12, 2) + ":" + s.substr(14, 3);
}

bool WriteUpdateLog(std::string_view text) {
  try {
    // One moment serves both the file name and the stamp, so a line written around midnight lands
    // in the file of its own date.
    const DateTime now = Now();
    return AppendLogLine(UpdateLogDirectory(), UpdateLogFileName(now),
                         "[" + UpdateLogStamp(now) + "] " + std::string(text) + "\r\n");
  } catch (...) {
    return false;
  }
}

}  // namespace tessary
