/*
 * Reads the self-update settings from section [Upgrader] of the configuration file that
 * TTessaryIniS names, re-reading the file on every call. The two texts are trimmed as they stand.
 * Each number goes through Positive, which keeps its default unless the whole trimmed text is a
 * positive whole number within its bound. Without a file name, the defaults come back unchanged.
 */
#include "update/upgrader_settings.h"

#include <charconv>

#include "common/text.h"
#include "config/tessary_ini.h"
#include "platform/ini_file.h"

namespace tessary {
namespace {

// A positive whole number of at most max, else fallback.
template <typename T>
T Positive(const std::string& file, const char* key, T fallback, T max) {
  const std::string text = Trim(ReadProfileString(file, "Upgrader", key, ""));
  T value = 0;
  // The whole text must be consumed: "12MB" stops at 'M', and "-5" fails for an unsigned type, so
  // both fall back, as do "0" and any value over max.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && value > 0 && value <= max
             ? value
             : fallback;
}

}  // namespace

UpgraderSettings ReadUpgraderSettings() {
  UpgraderSettings s;
  const TTessaryIniS ini;
  s.ini_file = ini.IniFileName;
  // With no file, the strings stay empty and every number keeps its default.
  if (s.ini_file.empty()) return s;
  s.update_source = Trim(ReadProfileString(s.ini_file, "Upgrader", "UpdateSource", ""));
  s.trusted_key = Trim(ReadProfileString(s.ini_file, "Upgrader", "TrustedKey", ""));
  // Bounds keep the products below (bytes, ratio times archive size) from overflowing.
  s.max_unpacked_mb = Positive<uint64_t>(s.ini_file, "MaxUnpackedMB",
                                         UpgraderSettings::kDefaultMaxUnpackedMB, 1 << 24);
  s.max_ratio =
      Positive<uint64_t>(s.ini_file, "MaxRatio", UpgraderSettings::kDefaultMaxRatio, 1 << 20);
  // 86400 seconds caps both time limits at one day.
  s.stall_seconds =
      Positive<long>(s.ini_file, "StallSeconds", UpgraderSettings::kDefaultStallSeconds, 86400);
  s.deadline_seconds = Positive<long>(s.ini_file, "DeadlineSeconds",
                                      UpgraderSettings::kDefaultDeadlineSeconds, 86400);
  return s;
}

}  // namespace tessary
