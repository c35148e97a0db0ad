#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "batch/run_mode.h"
#include "dbaccess/vlado.h"
#include "platform/variant.h"

namespace tessary::host {

// The module directories of the installation (the registry file's server configuration).
std::vector<std::string> ModuleDirectories();

// Opens connection on the database the installation's runs connect to (the main database of the
// server configuration), which holds FILELIST. Raises Exception saying why it cannot.
void OpenRunDatabase(db::TVlADOConnection& connection);

// Where a batch module is: the explicit file when given (used as it is); otherwise
// "<program>S.so" found as the application server finds it: the module directories of the
// installation's configuration in their order, each candidate passing the new-file check first,
// and the package directory (S_PKG) when none holds it, which fetches a published module that
// is missing. Only when the installation's search finds no file and nothing was published are
// the places beside the host tried (its directory and ../lib/tessary). Raises Exception naming
// the failure and the update log when a check refused the module (an update failed), and naming
// every place it looked when there is no module.
std::filesystem::path LocateModule(const std::optional<std::string>& module_file,
                                   const std::string& program_code);

// The module built with the host: "<program>S.so" beside the host executable or in its
// ../lib/tessary; nullopt when neither exists.
std::optional<std::filesystem::path> ModuleBesideHost(const std::string& program_code);

struct RunOutcome {
  bool raised = false;     // Execute raised; error holds its text
  bool reported = false;   // the module took the report writer
  bool stoppable = false;  // the module took the stop request
  std::string resultCode;  // UTF-8
  std::string resultText;  // UTF-8
  std::string error;       // UTF-8
};

// What a run is asked beyond the application server's contract (batch/run_mode.h).
struct RunModeRequest {
  bool preview = false;
  RunReportWriter* report = nullptr;
  // The report was asked for (--report): a module that cannot write one is refused. Otherwise a
  // module without run reports runs without one.
  bool report_required = true;
  // Handed to a module that can stop between documents (batch/run_mode.h); nullptr for none.
  const std::atomic<int>* stop = nullptr;
  // Called once the module has taken the request, right before Execute; stoppable: the module
  // took the stop request.
  std::function<void(bool stoppable)> before_execute;
};

// Loads the module, takes a controller, runs Execute once and reads the results. Raises
// Exception for host-side failures (library cannot be loaded, export missing, no controller, a
// preview or report asked of a module that cannot give them).
RunOutcome RunModule(const std::filesystem::path& module, const Variant& params,
                     const RunModeRequest& mode = {});

// The batch-log file a run (or a preview) with these parameters writes, from the server
// configuration ("BATCHPath"); nullopt when none is configured or the parameters do not name it.
std::optional<std::filesystem::path> PlannedLogFile(const Variant& params, bool preview = false);

}  // namespace tessary::host
