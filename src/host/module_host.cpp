#include "host/module_host.h"

#include <unistd.h>

#include <memory>

#include "batch/svr_controller.h"
#include "common/text.h"
#include "config/tessary_ini.h"
#include "platform/codepage.h"
#include "platform/dynamic_library.h"
#include "platform/exception.h"
#include "platform/ini_file.h"
#include "platform/paths.h"

namespace tessary::host {
namespace {

std::filesystem::path ExecutableDir() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::current_path() : exe.parent_path();
}

}  // namespace

std::filesystem::path LocateModule(const std::optional<std::string>& module_file,
                                   const std::string& program_code) {
  std::error_code ec;
  if (module_file) {
    if (!std::filesystem::is_regular_file(*module_file, ec)) {
      throw Exception("module not found: " + *module_file + " (check the --module path)");
    }
    return std::filesystem::absolute(*module_file);
  }
  const std::string name = program_code + "S.so";
  std::vector<std::filesystem::path> dirs = {ExecutableDir(), ExecutableDir() / "../lib/tessary"};
  try {
    TTessaryIniS ini;
    for (const std::string& dir : ini.WorkDLLPath) {
      if (auto p = TryToOsPath(dir)) dirs.push_back(*p);
    }
  } catch (const std::exception&) {
    // No configuration: the places beside the host are all there is.
  }
  std::string looked;
  for (const auto& dir : dirs) {
    const auto candidate = dir / name;
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate.lexically_normal();
    looked += "\n  " + candidate.lexically_normal().string();
  }
  throw Exception("batch module " + name + " not found; looked in:" + looked +
                  "\npass --module PATH or add its directory to [WorkDLLPath] of TessaryS.ini");
}

RunOutcome RunModule(const std::filesystem::path& module, const Variant& params) {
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
  controller->Initialize();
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
  controller.reset();
  return out;
}

std::optional<std::filesystem::path> PlannedLogFile(const Variant& params) {
  try {
    TTessaryIniS ini;
    std::string dir = Trim(ReadProfileString(ini.IniFileName, "BATCH Setting", "BATCHPath", ""));
    if (dir.empty()) return std::nullopt;
    dir = IncludeTrailingBackslash(dir);
    return ToOsPath(dir + Trim(params[0].ToText()) + params[5].ToText() + ".htm");
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace tessary::host
