/*
 * Holds the factory pointers for the library's controller and batch data module, and fills the
 * controller factory when the library loads. NewSvrController and Execute throw when their factory
 * is unset. The controller makes its data module on the first Execute, passes it the mode from
 * SetRunMode before each run, and returns its result code and text as UTF-16.
 */
#include "entry/controller.h"

#include "platform/codepage.h"
#include "platform/exception.h"

namespace tessary {

ControllerFactory DLLSvrControllerClass = nullptr;
DataModuleFactory dmBatchClass = nullptr;

namespace {

// The controller unit registers its class when the library loads.
const bool kControllerRegistered = [] {
  DLLSvrControllerClass = []() -> std::unique_ptr<TDLLBaseSvrController> {
    return std::make_unique<TDLLBTSvrCtrller>();
  };
  return true;
}();

}  // namespace

std::unique_ptr<TDLLBaseSvrController> NewSvrController() {
  if (DLLSvrControllerClass == nullptr) {
    throw Exception("VLT DLL Internal Error :\rNot Assign \"DLLSvrControllerClass\" varible");
  }
  return DLLSvrControllerClass();
}

TDLLBTSvrCtrller::~TDLLBTSvrCtrller() { ReleaseJob(); }

std::u16string TDLLBTSvrCtrller::GetResultCode() {
  // Gives "-1" while there is no data module, that is before the first Execute or after
  // ReleaseJob.
  if (!dm_) return u"-1";
  return CodePageToUtf16(dm_->ResultCode, SystemCodePage());
}

std::u16string TDLLBTSvrCtrller::GetResultText() {
  if (!dm_) return u"Com Does not Execute!";
  return CodePageToUtf16(dm_->ResultText, SystemCodePage());
}

void TDLLBTSvrCtrller::Execute(Variant params) {
  if (!dm_) {
    if (dmBatchClass == nullptr) {
      throw Exception("VLT DLL Internal Error :\rNot Assign \"dmBatchClass\" varible");
    }
    // Made once and reused by later calls until ReleaseJob clears it.
    dm_ = dmBatchClass();
  }
  // Copied on every run, so a SetRunMode between runs takes effect at the next Execute.
  dm_->Preview = preview_;
  dm_->ReportWriter = report_;
  dm_->StopRequest = stop_;
  dm_->Run(params);
}

void TDLLBTSvrCtrller::SetRunMode(bool preview, RunReportWriter* report) {
  preview_ = preview;
  report_ = report;
}

void TDLLBTSvrCtrller::ReleaseJob() {
  // The reference is cleared also when freeing the data module raises.
  std::unique_ptr<TdmBatch> dm = std::move(dm_);
  dm.reset();
}

}  // namespace tessary
