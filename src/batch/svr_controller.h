#pragma once

#include <string>

#include "platform/variant.h"

namespace tessary {

// The controller a batch module hands across its boundary. The application server drives a
// run through the five operations, in this order of the table: Initialize, GetResultCode,
// GetResultText, Execute, ReleaseJob. Results are UTF-16 texts. The caller owns the object
// and destroys it through the virtual destructor.
class TDLLBaseSvrController {
 public:
  virtual ~TDLLBaseSvrController() = default;
  virtual void Initialize() = 0;
  virtual std::u16string GetResultCode() = 0;
  virtual std::u16string GetResultText() = 0;
  virtual void Execute(Variant params) = 0;
  virtual void ReleaseJob() = 0;
};

// The module's only export: a new controller, or nullptr when the module cannot make one.
using GetSvrControllerFunction = TDLLBaseSvrController* (*)();
inline constexpr const char* kGetSvrControllerExport = "GetSvrController";

}  // namespace tessary
