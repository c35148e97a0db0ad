#pragma once

#include <string>
#include <string_view>

#include "platform/date_time.h"

namespace tessary {

// The update log: one file per local calendar day,
// "<directory of the host executable>\Log\Alert_VLDownLoadNewFileU_YYYYMMDD.log", lines
// "[YYYY/MM/DD hh:nn:ss:zzz] <text>\r\n" in the system code page.
std::string UpdateLogDirectory();
// The stored path text of the file a line written at moment goes to.
std::string UpdateLogFileName(DateTime moment);
// The stamp of a line: "YYYY/MM/DD hh:nn:ss:zzz".
std::string UpdateLogStamp(DateTime moment);

// Appends one line stamped with the local time, creating the directory and the file when
// missing. False when the line could not be written; never raises.
bool WriteUpdateLog(std::string_view text);

}  // namespace tessary
