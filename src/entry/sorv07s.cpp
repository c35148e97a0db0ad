// The plug-in's main block and its only export.

#include "entry/controller.h"
#include "job/sorv07.h"
#include "servers/stand_in_servers.h"

namespace {

// Runs after the units' own initialisation: the job class of this module and the built-in
// backend servers.
const bool kModuleInitialised = [] {
  tessary::dmBatchClass = []() -> std::unique_ptr<tessary::TdmBatch> {
    return std::make_unique<tessary::TdmSorv07>();
  };
  tessary::RegisterStandInServers();
  return true;
}();

}  // namespace

extern "C" __attribute__((visibility("default"))) tessary::TDLLBaseSvrController*
GetSvrController() {
  // Nothing may cross this C boundary as an exception; no controller means "cannot serve".
  try {
    return tessary::NewSvrController().release();
  } catch (...) {
    return nullptr;
  }
}
