#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tessary::test_support {

// The bytes of a file; "" when it cannot be read.
std::string ReadFileBytes(const std::filesystem::path& file);
// Writes bytes as the whole file, making its directory when missing.
void WriteFileBytes(const std::filesystem::path& file, std::string_view bytes);

}  // namespace tessary::test_support
