#pragma once

// Everything a SQLite database holds, as text, to compare a database before and after a run.

#include <filesystem>
#include <set>
#include <string>

namespace tessary::e2e {

// Every table of the file in name order (SQLite's own, such as sqlite_sequence, included), each
// with its definition and every row in storage order (rowid, or the key of a table without
// rowids); each value with its type (quote()), so that 1, 1.0 and '1' differ. The values of the
// columns named in masked (names in upper case) read "*", for columns that hold the time of a
// run. Raises Exception when the file cannot be read.
std::string DumpDatabase(const std::filesystem::path& file,
                         const std::set<std::string>& masked = {});

}  // namespace tessary::e2e
