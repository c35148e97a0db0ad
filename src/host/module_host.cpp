/*
 * Finds a batch module file and runs it through the controller the module exports. LocateModule
 * uses an explicit file as given. Otherwise it searches the configured module directories, first
 * opening the run database through OpenRunDatabase when updates are switched on. Only after that
 * does it try the places beside the host, and it raises an Exception listing every place it
 * looked. RunModule loads the library and hands the preview, report and stop requests to a
 * controller that supports them. It then calls Initialize and Execute once, and reads the result
 * code and text even when Execute throws. PlannedLogFile derives the batch-log path from the
 * configuration and never raises.
 */
#include "host/module_host.h"

#include <unistd.h>

#include <memory>

#include "batch/svr_controller.h"
#include "common/text.h"
#include "config/tessary_ini.h"
#include "platform/codepage.h"
#include "platform/date_time.h"
#include "platform/dynamic_library.h"
#include "platform/exception.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "update/module_search.h"
#include "update/new_file.h"
#include "update/update_log.h"

namespace tessary::host {
namespace {

namespace fs = std::filesystem;

// Two candidates, in search order: the executable's directory, then ../lib/tessary normalized. For
// example, code "AB" with the host in /opt/x/bin gives /opt/x/bin/ABS.so and
// /opt/x/lib/tessary/ABS.so.
std::vector<fs::path> PlacesBesideHost(const std::string& program_code) {
  const fs::path dir = ExecutableDirectory();
  const std::string name = program_code + "S.so";
  return {dir / name, (dir / "../lib/tessary" / name).lexically_normal()};
}

}  // namespace

std::vector<std::string> ModuleDirectories() { return TTessaryIniS().WorkDLLPath; }

void OpenRunDatabase(db::TVlADOConnection& connection) {
  const TTessaryIniS ini;
  // A configuration that failed to load, or one with no database settings, is refused before any
  // connection attempt.
  if (!ini.ErrorCode.empty() || ini.DBSettings.IsEmpty()) {
    throw Exception("the registry file " + RegistryFilePath().string() +
                    " names no installation: it needs \"ServerPath\" under [" +
                    std::string(kTessaryKey) + "]");
  }
  // Any failure while setting the connection string, the code page or opening is raised again with
  // the configuration file's name in front.
  try {
    connection.SetConnectionString(ini.GetConnectionString());
    // The code page is applied only when the configured value converts to an integer above zero;
    // otherwise the connection keeps its own.
    if (auto cp = Variant(ini.DBCodePage).TryToInt(); cp && *cp > 0) connection.SetCodePage(*cp);
    connection.Open();
  } catch (const std::exception& e) {
    throw Exception("cannot open the database of " + ToUtf8(ini.IniFileName) + ": " +
                    ToUtf8(e.what()));
  }
}

std::optional<fs::path> ModuleBesideHost(const std::string& program_code) {
  std::error_code ec;
  for (const fs::path& candidate : PlacesBesideHost(program_code)) {
    // The error_code overload makes a path that cannot be examined count as absent instead of
    // throwing.
    if (fs::is_regular_file(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

fs::path LocateModule(const std::optional<std::string>& module_file,
                      const std::string& program_code) {
  std::error_code ec;
  if (module_file) {
    // An explicit file skips the search and the update check entirely.
    if (!fs::is_regular_file(*module_file, ec)) {
      throw Exception("module not found: " + *module_file + " (check the --module path)");
    }
    return fs::absolute(*module_file);
  }
  const std::string name = program_code + "S.so";
  const std::vector<std::string> dirs = ModuleDirectories();
  db::TVlADOConnection connection;
  // The database is opened only when there are module directories and the upgrader switch reads
  // true; a missing switch counts as false. Otherwise FindBatchModule gets an unopened connection.
  const bool updates = !dirs.empty() && ReadUpgraderSwitch().value_or(false);
  if (updates) {
    try {
      OpenRunDatabase(connection);
    } catch (const std::exception& e) {
      throw Exception("cannot check whether a newer " + name + " is published: " + e.what());
    }
  }
  const ModuleLookup lookup = FindBatchModule(dirs, Ansi(program_code), connection);
  // A file the lookup names but that does not exist falls through to the error checks below.
  if (lookup.file && FileExists(*lookup.file)) {
    return fs::absolute(ToOsPath(*lookup.file)).lexically_normal();
  }
  // A refused update is raised before the places beside the host are tried, so an older module
  // there never runs in its stead.
  if (!lookup.update_error.empty()) {
    throw Exception("the batch module " + name +
                    " is not run: its update failed: " + ToUtf8(lookup.update_error) +
                    "\n(update log: " + ToUtf8(DisplayPath(UpdateLogFileName(Now()))) + ")");
  }
  // A module that is published but that the lookup did not deliver is an error too, not a reason
  // to fall back.
  if (updates && FindPublishedFile(connection, name)) {
    throw Exception("the batch module " + name +
                    " is published in FILELIST, but its archive held no such file; "
                    "publish an archive with " +
                    name + " at its top");
  }
  // Reached only when the installation's search found nothing and nothing was published.
  if (auto beside = ModuleBesideHost(program_code)) return *beside;
  std::string looked;
  // The message lists the configured directories first, then the places beside the host, in the
  // order they were searched.
  for (const std::string& dir : dirs) looked += "\n  " + ToUtf8(DisplayPath(dir + name));
  for (const fs::path& place : PlacesBesideHost(program_code)) looked += "\n  " + place.string();
  throw Exception("batch module " + name + " not found; looked in:" + looked +
                  "\npass --module PATH, or put the module into a directory of [WorkDLLPath] of "
                  "TessaryS.ini (or publish it for the self-update)");
}

RunOutcome RunModule(const fs::path& module, const Variant& params, const RunModeRequest& mode) {
  auto library = DynamicLibrary::Open(module.string());
  auto get = library.Function<GetSvrControllerFunction>(kGetSvrControllerExport);
  if (get == nullptr) {
    throw Exception(module.string() + " is not a batch module: it has no export " +
                    kGetSvrControllerExport);
  }
  std::unique_ptr<TDLLBaseSvrController> controller(get());
  if (!controller) {
    throw Exception(module.string() + " could not create its controller (see the alert log)");
  }
  RunOutcome out;
  // Null for a controller that does not derive from RunModeControl; such a controller only passes
  // when neither a preview nor a required report is asked.
  auto* control = dynamic_cast<RunModeControl*>(controller.get());
  // With report_required false, a module without report support runs and out.reported stays false.
  const bool must_report = mode.report != nullptr && mode.report_required;
  // A module that knows nothing of previews would run a preview for real.
  if ((mode.preview || must_report) && control == nullptr) {
    throw Exception(module.string() + " cannot " +
                    (mode.preview ? "preview a run" : "write a run report") +
                    ": the module was built before previews and run reports; run it without " +
                    (mode.preview ? "--preview" : "--report") + ", or install a newer module");
  }
  if (control != nullptr) {
    control->SetRunMode(mode.preview, mode.report);
    // reported is true only when the controller accepted a non-null report writer.
    out.reported = mode.report != nullptr;
  }
  if (mode.stop != nullptr) {
    // The stop request is handed over only to a controller that derives from RunStopControl;
    // otherwise stoppable stays false.
    if (auto* stop = dynamic_cast<RunStopControl*>(controller.get())) {
      stop->SetStopRequest(mode.stop);
      out.stoppable = true;
    }
  }
  controller->Initialize();
  // Runs after Initialize, so the callback sees the run as the module will execute it.
  if (mode.before_execute) mode.before_execute(out.stoppable);
  // Errors from Execute are recorded rather than raised, so the result code and text are still
  // read and ReleaseJob still runs. Errors from Initialize propagate.
  try {
    controller->Execute(params);
  } catch (const std::exception& e) {
    out.raised = true;
    out.error = ToUtf8(e.what());
  } catch (...) {
    out.raised = true;
    out.error = "unknown error";
  }
  out.resultCode = Utf16ToUtf8(controller->GetResultCode());
  out.resultText = Utf16ToUtf8(controller->GetResultText());
  controller->ReleaseJob();
  // The controller is destroyed here, before library is closed at the end of the function.
  controller.reset();
  return out;
}

// Any exception, including one from reading params[0] or params[5], yields nullopt instead of
// being raised.
std::optional<fs::path> PlannedLogFile(const Variant& params, bool preview) {
  try {
    TTessaryIniS ini;
    std::string dir = Trim(ReadProfileString(ini.IniFileName, "BATCH Setting", "BATCHPath", ""));
    if (dir.empty()) return std::nullopt;
    dir = IncludeTrailingBackslash(dir);
    // The file name comes from params[0] trimmed and params[5], and depends on preview, joined to
    // BATCHPath with a trailing separator.
    return ToOsPath(dir + BatchLogFileName(Trim(params[0].ToText()), params[5].ToText(), preview));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace tessary::host
