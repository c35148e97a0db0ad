#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

namespace tessary {

// The lines of an open batch log, spooled to a temporary file so that a long run keeps none of
// them in memory. Each line is stored with "\r\n". The temporary file has no name from the
// start: whatever becomes of the run, nothing of it stays in the temporary directory.
class LogSpool {
 public:
  // A new spool in $TMPDIR (or /tmp); nullopt when no temporary file can be made.
  static std::optional<LogSpool> Create();

  void Add(std::string_view line);
  // Writes the lines to target, replacing it: through a new file beside it that takes its name
  // when complete, created with mode 0644 less the umask. A symbolic link at target is refused,
  // never written through. False when a line could not be spooled or the target cannot be
  // written (errno then says why); a target that existed is then left as it was.
  bool SaveTo(const std::filesystem::path& target);

 private:
  struct CloseFile {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  LogSpool(std::unique_ptr<char[]> buffer, std::unique_ptr<std::FILE, CloseFile> file)
      : buffer_(std::move(buffer)), file_(std::move(file)) {}

  // The stream's buffer: declared first, so freed after the stream is closed.
  std::unique_ptr<char[]> buffer_;
  std::unique_ptr<std::FILE, CloseFile> file_;
  bool failed_ = false;
};

}  // namespace tessary
