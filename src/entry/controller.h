#pragma once

#include <memory>

#include "batch/base_batch.h"
#include "batch/run_mode.h"
#include "batch/svr_controller.h"

namespace tessary {

// Class references of the module, written once while the library loads.
using ControllerFactory = std::unique_ptr<TDLLBaseSvrController> (*)();
using DataModuleFactory = std::unique_ptr<TdmBatch> (*)();
extern ControllerFactory DLLSvrControllerClass;
extern DataModuleFactory dmBatchClass;

// Returns a new controller of DLLSvrControllerClass. Raises Exception with the module's internal
// error text when no controller class is assigned.
std::unique_ptr<TDLLBaseSvrController> NewSvrController();

// The batch controller: creates the registered job data module on the first Execute and runs it.
// Hosts that know of previews, run reports and stop requests find RunModeControl and
// RunStopControl on it as well.
class TDLLBTSvrCtrller : public TDLLBaseSvrController,
                         public RunModeControl,
                         public RunStopControl {
 public:
  ~TDLLBTSvrCtrller() override;
  void Initialize() override {}
  std::u16string GetResultCode() override;
  std::u16string GetResultText() override;
  // Raises the module's internal error when no job class is assigned, and whatever the run
  // raises; the data module stays held so the results remain readable.
  void Execute(Variant params) override;
  void ReleaseJob() override;
  void SetRunMode(bool preview, RunReportWriter* report) override;
  void SetStopRequest(const std::atomic<int>* stop) override { stop_ = stop; }

  TdmBatch* DataModule() const { return dm_.get(); }

 private:
  std::unique_ptr<TdmBatch> dm_;
  bool preview_ = false;
  RunReportWriter* report_ = nullptr;
  const std::atomic<int>* stop_ = nullptr;
};

}  // namespace tessary
