// Registry files in the .reg export form: any bytes, UTF-8 or UTF-16 with its byte-order mark.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/registry_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const tessary::RegistryFile reg = tessary::RegistryFile::Parse(text);
  for (const char* key : {tessary::kTessaryKey.data(), "HKEY_CLASSES_ROOT\\SQLOLEDB.1",
                          "HKEY_LOCAL_MACHINE\\Software\\VLT\\Tessary\\Drives"}) {
    if (!reg.HasKey(key)) continue;
    for (const auto& [name, value] : reg.Values(key)) {
      // Every value a key lists is found again by its name.
      if (!reg.Value(key, name)) __builtin_trap();
    }
  }
  return 0;
}
