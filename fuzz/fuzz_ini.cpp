// INI profile files (TessaryS.ini, TessaryC.ini): any bytes, with or without a byte-order mark.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/ascii.h"
#include "platform/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const tessary::IniFile ini = tessary::IniFile::Parse(text);
  for (const char* section : {"DBE Setting", "CodePage", "BATCH Setting", "WorkDLLPath", ""}) {
    if (!ini.SectionExists(section)) continue;
    const auto entries = ini.ReadSection(section);
    for (const auto& entry : entries) {
      // Every key a section lists is found again, with the value of the first of its name.
      const auto first = std::find_if(entries.begin(), entries.end(), [&](const auto& e) {
        return tessary::SameAscii(e.first, entry.first);
      });
      if (ini.ReadString(section, entry.first, "") != first->second) __builtin_trap();
      ini.ReadInteger(section, entry.first, -1);
    }
  }
  ini.ReadString("DBE Setting", "MainDBName", "");
  ini.ReadInteger("DBE Setting", "MainConnectionTimeOut", 300);
  return 0;
}
