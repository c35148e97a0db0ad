#include "update/update_log.h"

#include "diagnostics/alert_log.h"
#include "platform/paths.h"

namespace tessary {

std::string UpdateLogDirectory() { return FromOsPath(ExecutableDirectory()) + "\\Log"; }

std::string UpdateLogFileName(DateTime moment) {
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
    const DateTime now = Now();
    return AppendLogLine(UpdateLogDirectory(), UpdateLogFileName(now),
                         "[" + UpdateLogStamp(now) + "] " + std::string(text) + "\r\n");
  } catch (...) {
    return false;
  }
}

}  // namespace tessary
