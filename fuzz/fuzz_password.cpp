// Stored passwords (TessaryS.ini "XXXXXX"): any text to decode, any password to encode.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "diagnostics/stored_password.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  tessary::TryDecodeSQLSa(text);
  // Every password comes back from its stored form.
  const std::optional<std::string> back = tessary::TryDecodeSQLSa(tessary::EncodeSQLSa(text));
  if (!back || (*back != text && text != tessary::kEmptyPasswordMarker)) __builtin_trap();
  return 0;
}
