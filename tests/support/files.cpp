/*
 * Copies whole files as raw bytes in binary mode, so line endings and embedded zero bytes pass
 * through unchanged.
 */
#include "support/files.h"

#include <fstream>
#include <sstream>

namespace tessary::test_support {

std::string ReadFileBytes(const std::filesystem::path& file) {
  std::ostringstream text;
  text << std::ifstream(file, std::ios::binary).rdbuf();
  return text.str();
}

void WriteFileBytes(const std::filesystem::path& file, std::string_view bytes) {
  // This throws std::filesystem::filesystem_error when the directory cannot be made.
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace tessary::test_support
