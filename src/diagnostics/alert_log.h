#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include "platform/date_time.h"
#include "platform/registry_file.h"

namespace tessary {

// The module's plain-text diagnostic log: one file per local calendar day,
// "<base>\Log\Alert_MiratoGenerator_YYYYMMDD.log", lines "[<date> <time>] <text>\r\n" in the
// system code page. Writing never raises.
class AlertLog {
 public:
  using Clock = std::function<DateTime()>;

  // A log under base + "\Log" (the base as given, so a base ending in "\" gives "\\Log"),
  // stamped by clock.
  AlertLog(std::string base_directory, Clock clock);

  // The log of this installation: the base is the first non-empty of the registry values
  // "ClientPath" and "ServerPath" of kTessaryKey and the temporary directory ($TMPDIR, else
  // /tmp); "C:\Temp" when reading the registry fails. Stamped with the local time. A value
  // whose drive or share the registry file maps to no directory is passed over; the log then
  // opens each new file with a line that names the value, the drive and the key to add.
  static AlertLog ForInstallation(const RegistryFile& registry);
  // The same on SystemRegistry(), its lines tagged with this process: "[<stamp>] (pid <id>,
  // queue <queue>) <text>" (the queue part once SetAlertLogQueue has named one), so that the
  // lines of runs that share a day's file can be told apart.
  static AlertLog ForInstallation();

  const std::string& Directory() const { return directory_; }
  // The stored path text of the file a line written at the moment goes to.
  std::string FileName(DateTime moment) const;

  // Appends one line, creating the directory and the file when missing. True when the whole
  // line was written; false when the directory or file could not be created, opened or
  // written, and when the file's name is a symbolic link (never written through).
  bool Write(std::string_view text) const;

  // Writes the report block for an error (or none) that happened in proc_name: a header of
  // hyphens naming the procedure, the error's kind, code and message lines with their count,
  // and the programmer's note. Each line is one Write; a failed line does not stop the rest.
  void WriteExceptionReport(const std::exception* error, std::string_view proc_name,
                            std::string_view programmer_message) const;

 private:
  std::string directory_;
  Clock clock_;
  std::string unmapped_;  // why a registry value was passed over, for the first line of a file
  bool tagged_ = false;   // lines name the process and the queue
};

// The queue the process runs, named on its alert-log lines from now on (empty: none).
void SetAlertLogQueue(std::string_view queue);
// "(pid <id>, queue <queue>) " or "(pid <id>) ": what the process's lines carry after the stamp.
std::string AlertLogTag();

// Appends line (bytes, with its line end) to the file named by the stored path text file,
// creating directory and the file when missing, in one write so that concurrent writers never
// interleave inside a line. A symbolic link at the file's name is refused (false), never written
// through. True when the whole line was written; never raises.
bool AppendLogLine(std::string_view directory, std::string_view file, std::string_view line);

// The same on the installation's log (AlertLog::ForInstallation()).
bool WriteAlertLog(std::string_view text);
void WriteExceptionReport(const std::exception* error, std::string_view proc_name,
                          std::string_view programmer_message);

}  // namespace tessary
