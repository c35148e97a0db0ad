// The run parameters of the command line: --params and --options JSON, --option N=VALUE.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/run_params.h"
#include "platform/exception.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const tessary::Variant v = tessary::host::VariantFromJson(text);
    // What was read is written and read back to the same shape.
    const tessary::Variant again = tessary::host::VariantFromJson(tessary::host::VariantToJson(v));
    if (tessary::NestingDepth(again, tessary::kMaxArrayNesting) !=
        tessary::NestingDepth(v, tessary::kMaxArrayNesting)) {
      __builtin_trap();
    }
  } catch (const tessary::Exception&) {
  }
  try {
    const auto [n, value] = tessary::host::ParseOptionPair(text);
    if (n < 1 || n > 15) __builtin_trap();
    tessary::host::OptionValue(value);
  } catch (const tessary::Exception&) {
  }
  return 0;
}
