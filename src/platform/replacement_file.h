#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

namespace tessary {

// The new contents of a file, written beside it under a hidden temporary name
// (".<name>.XXXXXX.part") and renamed over it only when complete. Readers of the file, and a
// process that has it mapped, see the old file or the whole new one, never a part; a
// replacement that is abandoned (not committed, or its writer dies) leaves the old file as it
// was. Move-only; the destructor removes an uncommitted temporary file.
class ReplacementFile {
 public:
  // Creates the temporary file in target's directory. Raises InOutError naming the directory.
  explicit ReplacementFile(std::filesystem::path target);
  ReplacementFile(ReplacementFile&& other) noexcept;
  ReplacementFile& operator=(ReplacementFile&& other) noexcept;
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  ~ReplacementFile();

  // Appends bytes. Raises InOutError naming the target.
  void Write(std::string_view bytes);
  // Flushes the bytes to the disk, gives the file the permission bits mode and renames it over
  // the target, then flushes the directory. Raises InOutError naming the target; the target is
  // then untouched.
  void Commit(mode_t mode);
  // Removes the temporary file now.
  void Abandon() noexcept;

  const std::filesystem::path& Target() const { return target_; }
  const std::filesystem::path& TemporaryPath() const { return temporary_; }

 private:
  std::filesystem::path target_, temporary_;
  int fd_ = -1;
};

// Copies the file source over target through a ReplacementFile, keeping source's permission
// bits. Raises InOutError naming the file that could not be read or written.
void ReplaceFileWithCopy(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace tessary
