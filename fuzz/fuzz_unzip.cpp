// Update archives (zip files fetched from an update source): any bytes, unpacked into an empty
// directory with small limits. An archive is applied whole or not at all: one that is refused
// leaves the directory empty.

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "libs/vldownload/unpack.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A directory per input, removed again (left behind only when the property breaks).
  std::string pattern = (fs::temp_directory_path() / "fuzz_unzip_XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return 0;
  const fs::path work(pattern);
  const fs::path archive = work / "archive.zip";
  const fs::path target = work / "target";
  fs::create_directories(target);
  std::ofstream(archive, std::ios::binary)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  bool refused = false;
  try {
    tessary::vldownload::Unpack(archive, target, {.max_bytes = 1 << 20, .max_ratio = 100});
  } catch (const std::exception&) {
    refused = true;
  }
  if (refused && fs::directory_iterator(target) != fs::directory_iterator()) __builtin_trap();
  std::error_code ec;
  fs::remove_all(work, ec);
  return 0;
}
