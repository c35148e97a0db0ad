#pragma once

// Zip archives for tests, written with libarchive.

#include <string>
#include <vector>

namespace tessary::test_support {

struct ZipEntry {
  std::string name{};   // as stored: may hold "../" or "/" to build a hostile archive
  std::string bytes{};  // contents of a file
  bool folder = false;
  std::string link{};    // non-empty: a symbolic link to this target
  bool deflate = false;  // compressed; otherwise stored as it is
};

// The archive's bytes, entries in the order given.
std::string ZipBytes(const std::vector<ZipEntry>& entries);

}  // namespace tessary::test_support
