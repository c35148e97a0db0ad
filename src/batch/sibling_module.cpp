// Loading a sibling batch module by program code.

#include "batch/sibling_module.h"

#include <filesystem>

#include "batch/base_batch.h"
#include "common/text.h"
#include "platform/paths.h"

namespace tessary {
namespace {

// The module file of a program in a directory: "<P>S.so", the name compared without case so
// that modules copied from other systems under any spelling are found.
std::optional<std::string> FindModule(const std::string& dir, std::string_view program_code) {
  const std::string wanted = UpperCase(std::string(program_code) + "S.so");
  const auto os_dir = TryToOsPath(dir);
  std::error_code ec;
  if (!os_dir || !std::filesystem::is_directory(*os_dir, ec)) return std::nullopt;
  for (const auto& entry : std::filesystem::directory_iterator(*os_dir, ec)) {
    if (entry.is_regular_file(ec) && UpperCase(entry.path().filename().string()) == wanted) {
      return entry.path().string();
    }
  }
  return std::nullopt;
}

}  // namespace

bool TdmBatch::LoadBatchServer(std::string_view program_code, std::unique_ptr<TBTSvr>& server) {
  if (WorkDLLPath.empty()) return false;
  std::optional<std::string> file;
  for (const std::string& dir : WorkDLLPath) {
    file = FindModule(dir, program_code);
    if (file) break;
  }
  if (!file) return false;
  auto library = DynamicLibrary::TryOpen(*file);
  if (!library) return false;
  auto get = library->Function<GetSvrControllerFunction>(kGetSvrControllerExport);
  if (get == nullptr) return false;
  std::unique_ptr<TDLLBaseSvrController> controller(get());
  if (!controller) return false;
  server = std::make_unique<TBTSvr>(std::move(*library), std::move(controller));
  return true;
}

}  // namespace tessary
