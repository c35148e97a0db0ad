// Loading a sibling batch module by program code.

#include "batch/sibling_module.h"

#include "batch/base_batch.h"
#include "platform/paths.h"
#include "update/module_search.h"

namespace tessary {

bool TdmBatch::LoadBatchServer(std::string_view program_code, std::unique_ptr<TBTSvr>& server) {
  try {
    // The new-file check leaves its own trace (update log, message box); its error text is not
    // the caller's concern.
    const ModuleLookup lookup = FindBatchModule(WorkDLLPath, program_code, dbBatch);
    const auto file = lookup.file ? TryToOsPath(*lookup.file) : std::nullopt;
    if (!file) return false;
    auto library = DynamicLibrary::TryOpen(std::filesystem::absolute(*file).string());
    if (!library) return false;
    const auto get = library->Function<GetSvrControllerFunction>(kGetSvrControllerExport);
    if (get == nullptr) return false;  // the library is unloaded on the way out
    std::unique_ptr<TDLLBaseSvrController> controller(get());
    if (!controller) return false;
    server = std::make_unique<TBTSvr>(std::move(*library), std::move(controller));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace tessary
