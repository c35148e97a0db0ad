#pragma once

#include <span>
#include <string_view>

namespace tessary::detail {

// A file of the source tree compiled into the program. Both views live as long as the program.
struct EmbeddedFile {
  std::string_view path;   // relative to its folder, "/"-separated, as in the source tree
  std::string_view bytes;  // the file's bytes, unchanged
};

// The .sql files of schema/ (company.sql, platform.sql).
std::span<const EmbeddedFile> SchemaFiles();
// The language packages under share/MultiLanguage/ (CHS/TdmBatch.Lng, ...).
std::span<const EmbeddedFile> LanguagePackageFiles();

}  // namespace tessary::detail
