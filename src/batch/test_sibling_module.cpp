// A sibling batch module for the tests of LoadBatchServer: its controller answers "sibling ran"
// after Execute. Built once with the export GetSvrController and once without it.

#include <memory>

#include "batch/svr_controller.h"

namespace {

class SiblingController : public tessary::TDLLBaseSvrController {
 public:
  void Initialize() override {}
  std::u16string GetResultCode() override { return ran_ ? u"" : u"-1"; }
  std::u16string GetResultText() override { return ran_ ? u"sibling ran" : u"not run"; }
  void Execute(tessary::Variant) override { ran_ = true; }
  void ReleaseJob() override { ran_ = false; }

 private:
  bool ran_ = false;
};

}  // namespace

#ifndef TEST_SIBLING_WITHOUT_EXPORT
extern "C" __attribute__((visibility("default"))) tessary::TDLLBaseSvrController*
GetSvrController() {
  return std::make_unique<SiblingController>().release();
}
#else
extern "C" __attribute__((visibility("default"))) int NotAController() {
  return SiblingController().GetResultText().size();
}
#endif
