#pragma once

#include <cstdint>
#include <string>

namespace tessary {

// The self-update's settings in section [Upgrader] of the server configuration (TessaryS.ini,
// found through the registry file). A number that is missing or not a positive whole number
// takes its default.
struct UpgraderSettings {
  static constexpr uint64_t kDefaultMaxUnpackedMB = 512;
  static constexpr uint64_t kDefaultMaxRatio = 100;
  static constexpr long kDefaultStallSeconds = 60;
  static constexpr long kDefaultDeadlineSeconds = 300;

  std::string ini_file;       // the configuration read; empty when none is found
  std::string update_source;  // UpdateSource, trimmed
  std::string trusted_key;    // TrustedKey, trimmed: the publisher's public key; empty when unset
  uint64_t max_unpacked_mb = kDefaultMaxUnpackedMB;  // MaxUnpackedMB: all files of an archive
  uint64_t max_ratio = kDefaultMaxRatio;             // MaxRatio: unpacked size per archive byte
  long stall_seconds = kDefaultStallSeconds;         // StallSeconds: a transfer moving nothing
  long deadline_seconds = kDefaultDeadlineSeconds;   // DeadlineSeconds: a whole download

  uint64_t MaxUnpackedBytes() const { return max_unpacked_mb << 20; }
};

// Reads the settings anew (a value changed on disk since the last call is seen).
UpgraderSettings ReadUpgraderSettings();

}  // namespace tessary
