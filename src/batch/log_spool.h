#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

namespace tessary {

// The lines of an open batch log, spooled to a temporary file so that a long run keeps none of
// them in memory. Each line is stored with "\r\n". The temporary file is removed when the
// spool goes.
class LogSpool {
 public:
  // A new spool in $TMPDIR (or /tmp); nullopt when no temporary file can be made.
  static std::optional<LogSpool> Create();

  LogSpool(LogSpool&&) noexcept = default;
  LogSpool& operator=(LogSpool&&) noexcept = default;
  ~LogSpool();

  void Add(std::string_view line);
  // Writes the lines to target, replacing it. False when a line could not be spooled or the
  // target cannot be written.
  bool SaveTo(const std::filesystem::path& target);

 private:
  struct CloseFile {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  LogSpool(std::unique_ptr<std::FILE, CloseFile> file, std::filesystem::path path)
      : file_(std::move(file)), path_(std::move(path)) {}

  std::unique_ptr<std::FILE, CloseFile> file_;
  std::filesystem::path path_;
  bool failed_ = false;
};

}  // namespace tessary
