#pragma once

#include <memory>

#include "batch/svr_controller.h"
#include "platform/dynamic_library.h"

namespace tessary {

// Holder of a loaded sibling batch module (TdmBatch::LoadBatchServer): owns the library and the
// controller its GetSvrController returned. Destroying it frees the controller first, whose code
// lives in the library, then unloads the library. Each holder loaded the library once, so
// holders of the same module are independent.
class TBTSvr {
 public:
  TBTSvr(DynamicLibrary library, std::unique_ptr<TDLLBaseSvrController> controller)
      : LibHandle(std::move(library)), Controller(std::move(controller)) {}
  ~TBTSvr() { Controller.reset(); }
  TBTSvr(const TBTSvr&) = delete;
  TBTSvr& operator=(const TBTSvr&) = delete;

  DynamicLibrary LibHandle;
  std::unique_ptr<TDLLBaseSvrController> Controller;
};

}  // namespace tessary
