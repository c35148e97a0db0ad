#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/variant.h"

namespace tessary::host {

// Where a batch module is looked for: the explicit file, else "<Program>S.so" beside the host
// executable, in ../lib/tessary, and in the module directories of the server configuration.
// Raises Exception naming every place it looked.
std::filesystem::path LocateModule(const std::optional<std::string>& module_file,
                                   const std::string& program_code);

struct RunOutcome {
  bool raised = false;     // Execute raised; error holds its text
  std::string resultCode;  // UTF-8
  std::string resultText;  // UTF-8
  std::string error;       // UTF-8
};

// Loads the module, takes a controller, runs Execute once and reads the results. Raises
// Exception for host-side failures (library cannot be loaded, export missing, no controller).
RunOutcome RunModule(const std::filesystem::path& module, const Variant& params);

// The batch-log file a run with these parameters writes, from the server configuration
// ("BATCHPath"); nullopt when none is configured or the parameters do not name it.
std::optional<std::filesystem::path> PlannedLogFile(const Variant& params);

}  // namespace tessary::host
