#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dbaccess/vlado.h"

namespace tessary {

// A file of a directory (a stored path text ending in its separator): the existing file whose
// name equals file_name without regard to case, else dir + file_name.
std::string FileInDirectory(std::string_view dir, std::string_view file_name);

// The directory a module that no directory holds is fetched into: the first whose upper-cased
// name contains "S_PKG", else the first; nullptr when there are none.
const std::string* PackageDirectory(const std::vector<std::string>& dirs);

struct ModuleLookup {
  std::optional<std::string> file;  // the module file taken; it may not exist (see below)
  std::string update_error;         // why the last refused candidate's new-file check failed
};

// The search for a program's batch module over the module directories, in their order:
//  1. the first directory whose module file exists and passes the new-file check (CheckNewFile
//     on connection, which may replace it by a newer published version) gives the file;
//  2. when none did: with no directories, nothing (the disk is not touched); otherwise the
//     module file of the first directory whose upper-cased name contains "S_PKG" (else of the
//     first directory) is taken when the new-file check accepts it, which fetches a published
//     module that is missing there. Its existence is not tested: the caller's loading fails on
//     a file that is still missing (no update enabled, or the module is not published).
ModuleLookup FindBatchModule(const std::vector<std::string>& dirs, std::string_view program_code,
                             db::TVlADOConnection& connection);

}  // namespace tessary
