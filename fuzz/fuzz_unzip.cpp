// Update archives (zip files fetched from an update source): any bytes, unpacked into an empty
// directory with small limits. An archive is applied whole or not at all: one that is refused
// leaves the directory empty.

#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "libs/vldownload/unpack.h"

namespace {

namespace fs = std::filesystem;

const fs::path& WorkDirectory() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("fuzz_unzip_" + std::to_string(::getpid()));
    fs::remove_all(d);
    fs::create_directories(d);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(WorkDirectory(), ec);
    });
    return d;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path archive = WorkDirectory() / "archive.zip";
  const fs::path target = WorkDirectory() / "target";
  std::error_code ec;
  fs::remove_all(target, ec);
  fs::create_directories(target);
  std::ofstream(archive, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  bool refused = false;
  try {
    tessary::vldownload::Unpack(archive, target, {.max_bytes = 1 << 20, .max_ratio = 100});
  } catch (const std::exception&) {
    refused = true;
  }
  if (refused && fs::directory_iterator(target) != fs::directory_iterator()) __builtin_trap();
  fs::remove_all(target, ec);
  return 0;
}
