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

// The secret key file of a publisher when none is named.
inline constexpr const char* kDefaultSecretKeyFile = "tessary-update.key";

// tessary-batch update keygen: makes a key pair, writes the secret key to key_file (a new file,
// readable by its owner only; an existing file or link is refused) and prints the public key
// with the TrustedKey line for the installations. Raises Exception saying what to fix.
int RunKeygen(const std::string& key_file);

// tessary-batch update sign: writes the signature of archive, with the secret key of key_file,
// to archive + ".sig" (replacing that file, never writing through a link there). The archive
// must carry the name it is published under (in lower case it is part of what is signed).
// Raises Exception saying what to fix.
int RunSign(const std::string& archive, const std::string& key_file);

}  // namespace tessary::host
