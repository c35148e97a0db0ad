#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace tessary::vldownload {

// The place below the target directory that an archive entry's name gives ("\" and "/" both
// separate parts; "." parts are dropped): nullopt for a name that would leave the directory
// (an absolute path, a drive "C:", a ".." part) and for an empty one.
std::optional<std::filesystem::path> EntryPath(std::string_view name);

// Unpacks every file and folder of the zip archive into dir (created when missing) and returns
// the number of files. Nothing is written before the whole archive has been checked: an entry
// that would leave dir, or one that is neither a file nor a folder (a link), refuses the whole
// archive. Each file is written beside its final name and renamed over it once every file of
// the archive is complete, so a damaged or cut-short archive leaves every old file whole. A
// file replaces the existing file whose name differs only in case. Raises Exception naming the
// archive and the reason.
int Unpack(const std::filesystem::path& archive, const std::filesystem::path& dir);

}  // namespace tessary::vldownload
