#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tessary {

// The system keeps paths as Windows-style texts in its code page ("D:\Srv\", "\\nas\share\x",
// "\Log"). This layer turns such a text into a path of this machine:
//  - "\" becomes "/"; a text starting with "/" is already absolute;
//  - a drive "C:" maps through HKEY_LOCAL_MACHINE\Software\VLT\Tessary\Drives of the registry
//    file ("C"="/srv/tessary"); a share "\\srv\share" maps through the same key
//    ("\\\\srv\\share"="/mnt/share");
//  - a leading "\" without a drive is the root of this machine; anything else is relative to
//    the current directory.
// Raises Exception naming the drive or share when it has no mapping.
std::filesystem::path ToOsPath(std::string_view text);
std::optional<std::filesystem::path> TryToOsPath(std::string_view text);

// File-system queries on stored path texts; an unmappable path counts as absent.
bool FileExists(std::string_view text);
bool DirectoryExists(std::string_view text);
// Creates the directory and its missing parents; true when it exists afterwards.
bool ForceDirectories(std::string_view text);

// Directory part of a stored path, with its trailing "\" ("D:\Srv\a.ini" -> "D:\Srv\").
std::string ExtractFilePath(std::string_view text);
// File-name part of a stored path ("D:\Srv\a.ini" -> "a.ini").
std::string ExtractFileName(std::string_view text);
// An OS path as a stored text: "/" written as "\" is not done, the text stays POSIX, which
// ToOsPath reads back unchanged. Converts from UTF-8 to the system code page.
std::string FromOsPath(const std::filesystem::path& path);

// A directory text with exactly one trailing separator of its own style appended when missing.
std::string IncludeTrailingBackslash(std::string_view dir);

// The directory of this process's executable (the host program), from /proc/self/exe; the
// current directory when that cannot be read.
std::filesystem::path ExecutableDirectory();

// The system's temporary directory as a stored path text: $TMPDIR, else "/tmp".
std::string TemporaryDirectory();

// The existing file or directory whose path equals path with the ASCII letters of each name
// compared without case, as names compare on the system's home platform; the exact spelling
// wins. path itself when there is none.
std::filesystem::path FindWithoutCase(const std::filesystem::path& path);

}  // namespace tessary
