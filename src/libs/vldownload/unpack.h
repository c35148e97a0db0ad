#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace tessary::vldownload {

// The place below the target directory that an archive entry's name gives ("\" and "/" both
// separate parts; "." parts are dropped): nullopt for a name that would leave the directory
// (an absolute path, a drive "C:", a ".." part) and for an empty one.
std::optional<std::filesystem::path> EntryPath(std::string_view name);

// How large an archive may unpack: its files together at most max_bytes, and at most max_ratio
// times the archive's own size.
struct UnpackLimits {
  uint64_t max_bytes = uint64_t{512} << 20;
  uint64_t max_ratio = 100;
};

// Unpacks every file and folder of the zip archive into dir (created when missing) and returns
// the number of files; an archive is applied whole or not at all. Before anything is written,
// the whole archive is checked and refused when
//  - an entry would leave dir, or is neither a file nor a folder (a link);
//  - its files would unpack beyond limits (by the sizes the archive declares; an entry that
//    holds more than it declares is refused while it is read), or beyond the free space of dir;
//  - an entry collides with what is there or elsewhere in the archive: a file where a folder
//    is, a folder where a file is, or a path through a symbolic link below dir.
// A symbolic link where a file of the archive goes is replaced, never written through. Each
// file is written beside its final name; once all are complete they are swapped in one by one,
// and if one of those renames fails, every file already swapped in is put back. A file
// replaces the existing file whose name differs only in case. Raises Exception naming the
// archive and the reason.
int Unpack(const std::filesystem::path& archive, const std::filesystem::path& dir,
           const UnpackLimits& limits);

}  // namespace tessary::vldownload
