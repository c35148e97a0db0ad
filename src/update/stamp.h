#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>

namespace tessary {

using Moment = std::chrono::system_clock::time_point;

// The moment a published modification stamp names, read as local time of this machine. Blanks
// around the text are ignored. Accepted forms:
//   "YYYY-MM-DD hh:mm:ss"  (also "/" or "." between the date's parts, "T" before the time, one
//                           or two digits per part, seconds or the whole time left out, and
//                           ".zzz" or ":zzz" milliseconds after the seconds)
//   "YYYYMMDDhhmmss", "YYYYMMDDhhmmsszzz", "YYYYMMDDhhmm", "YYYYMMDD"
// nullopt for any other text and for a date or time that does not exist.
std::optional<Moment> ParseStamp(std::string_view text);

// Whether a local file must be replaced by the published one: true when the file is missing or
// when its modification time is before the stamp. A stamp that cannot be read says nothing about
// an existing file, which is then kept (fetching it at every check would never end).
bool NeedsReplacing(std::string_view stamp, const std::filesystem::path& file);

// Gives file (never a symbolic link's target) the modification time moment, so that the next
// comparison with the stamp that named moment finds it current. False when it cannot.
bool SetModificationTime(const std::filesystem::path& file, Moment moment);

}  // namespace tessary
