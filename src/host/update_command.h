#pragma once

#include <string>
#include <vector>

namespace tessary::host {

struct UpdateArgs {
  bool apply = false;              // --apply; otherwise --check
  std::vector<std::string> files;  // module files (names or paths); empty: every module file
};

// tessary-batch update: for each module file of the installation (every "*.so" of the module
// directories, or the files named), tells whether a newer version is published in FILELIST and,
// with apply, fetches and unpacks it. A file named without a directory is looked for in the
// module directories as a run looks for it; one that is missing there is fetched into the
// package directory. Prints one line per file. Returns 0 when nothing failed, 1 when a check or
// an update failed; raises Exception when the installation's database cannot be opened or apply
// is asked while updates are switched off on this machine.
int RunUpdate(const UpdateArgs& args);

}  // namespace tessary::host
