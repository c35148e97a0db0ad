#pragma once

// What the benchmarks share: wall-clock seconds since a point, and where they build their
// installations by default.

#include <chrono>
#include <filesystem>
#include <system_error>

namespace tessary::bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// /dev/shm when it exists (figures then show the work of the code rather than the disk's sync
// time), else the temporary directory.
inline std::filesystem::path DefaultDirectory() {
  std::error_code ec;
  return std::filesystem::is_directory("/dev/shm", ec) ? std::filesystem::path("/dev/shm")
                                                       : std::filesystem::temp_directory_path();
}

}  // namespace tessary::bench
