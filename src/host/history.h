#pragma once

// The run history of an installation: every run of `tessary-batch run` leaves its run report
// ("<stamp>-<queue>-<pid>.jsonl") and a copy of its batch log (the same name with the log's
// extension) in the history directory, and `tessary-batch history` lists them.

#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace tessary::host {

// Settings of [BATCH Setting] in TessaryS.ini:
//   HistoryPath  the directory (a stored path text); default: "history" in BATCHPath
//   HistoryDays  entries older than this many days are removed after a run; default 90, 0 never
//   HistoryRuns  only the newest this many entries are kept; default 0, any number
struct HistorySettings {
  std::filesystem::path directory;
  int keep_days = 90;
  int keep_runs = 0;
};

// The settings of the installation the registry file names; nullopt when it configures neither
// HistoryPath nor BATCHPath. Raises Exception when the path maps to no directory.
std::optional<HistorySettings> ReadHistorySettings();

// The file stem of a new entry: local start time, queue (characters other than letters, digits,
// "-" and "_" become "_"), process id: "20240331-180509-Q1-4242".
std::string HistoryStem(std::time_t started, const std::string& queue);

// A new file in dir named stem + extension, or stem + "-2" + extension and so on when that is
// taken: created exclusively, never through a symbolic link. Returns the path and the open
// descriptor; raises Exception naming the file and the reason.
struct NewFile {
  std::filesystem::path path;
  int fd = -1;
};
NewFile CreateHistoryFile(const std::filesystem::path& dir, const std::string& stem,
                          const std::string& extension);

// Copies the batch log from into a new history file beside the report (its stem, from's
// extension). Raises Exception naming the file and the reason.
std::filesystem::path CopyIntoHistory(const std::filesystem::path& from,
                                      const std::filesystem::path& report);

// Removes the entries (report and log copies) that the settings no longer keep, oldest first;
// keep is never removed. Returns what could not be removed, one text each (for warnings).
std::vector<std::string> PruneHistory(const HistorySettings& settings,
                                      const std::filesystem::path& keep);

// The entries of dir, oldest first, each read from its report: {"report", "log", "queue",
// "company", "started", "finished", "durationSeconds", "status", "exitStatus", "committed",
// "rolledBack", "skipped", "approvalsFailed", "preview"}; a report cut short has "status"
// "unfinished".
std::vector<nlohmann::ordered_json> ReadHistory(const std::filesystem::path& dir);

struct HistoryArgs {
  std::optional<int> last;  // --last N
  bool json = false;
};

// Lists the history of the installation (the registry is already selected). Returns 0; raises
// Exception when there is no history directory to read.
int RunHistoryCommand(const HistoryArgs& args);

}  // namespace tessary::host
