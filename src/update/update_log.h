#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/date_time.h"
#include "platform/registry_file.h"

namespace tessary {

// The update log: one file per local calendar day,
// "<log directory>\Alert_VLDownLoadNewFileU_YYYYMMDD.log", lines
// "[YYYY/MM/DD hh:nn:ss:zzz] <text>\r\n" in the system code page. The log directory is
// "<directory of the host executable>\Log"; for a host installed in an FHS tree (its directory
// is a "bin" beside "lib/tessary", e.g. /usr/bin) it is the installation's log directory, where
// the alert log goes, since nothing may be written beside the installed programs.
std::string UpdateLogDirectory();
// The same for a host in host_dir, with the installation's registry.
std::string UpdateLogDirectory(const std::filesystem::path& host_dir, const RegistryFile& registry);
// The stored path text of the file a line written at moment goes to.
std::string UpdateLogFileName(DateTime moment);
// The stamp of a line: "YYYY/MM/DD hh:nn:ss:zzz".
std::string UpdateLogStamp(DateTime moment);

// Appends one line stamped with the local time, creating the directory and the file when
// missing. False when the line could not be written; never raises.
bool WriteUpdateLog(std::string_view text);

}  // namespace tessary
