#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>

namespace tessary::vldownload {

using Moment = std::chrono::system_clock::time_point;

// The moment a published modification stamp names, read as local time of this machine. Blanks
// around the text are ignored. Accepted forms:
//   "YYYY-MM-DD hh:mm:ss"  (also "/" or "." between the date's parts, "T" before the time, one
//                           or two digits per part, seconds or the whole time left out, and
//                           ".zzz" or ":zzz" milliseconds after the seconds)
//   "YYYYMMDDhhmmss", "YYYYMMDDhhmmsszzz", "YYYYMMDDhhmm", "YYYYMMDD"
// nullopt for any other text and for a date or time that does not exist.
std::optional<Moment> ParseStamp(std::string_view text);

// Whether a local file must be replaced by the published one: true when the file is missing,
// when its modification time is before the stamp, or when the stamp cannot be read (the
// published file is then taken to be the one wanted).
bool NeedsReplacing(std::string_view stamp, const std::filesystem::path& file);

}  // namespace tessary::vldownload
