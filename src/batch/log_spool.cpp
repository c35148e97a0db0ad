#include "batch/log_spool.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace tessary {

std::optional<LogSpool> LogSpool::Create() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/batchlog.XXXXXX";
  const int fd = mkstemp(pattern.data());
  if (fd < 0) return std::nullopt;
  std::FILE* f = fdopen(fd, "w+b");
  if (f == nullptr) {
    close(fd);
    unlink(pattern.c_str());
    return std::nullopt;
  }
  return LogSpool(std::unique_ptr<std::FILE, CloseFile>(f), pattern);
}

LogSpool::~LogSpool() {
  if (file_) {
    file_.reset();
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
}

void LogSpool::Add(std::string_view line) {
  // The spool belongs to one run on one thread: the stream needs no locking.
  std::FILE* f = file_.get();
  if (fwrite_unlocked(line.data(), 1, line.size(), f) != line.size() ||
      fwrite_unlocked("\r\n", 1, 2, f) != 2) {
    failed_ = true;
  }
}

bool LogSpool::SaveTo(const std::filesystem::path& target) {
  if (failed_ || std::fflush(file_.get()) != 0) return false;
  std::error_code ec;
  std::filesystem::copy_file(path_, target, std::filesystem::copy_options::overwrite_existing, ec);
  return !ec;
}

}  // namespace tessary
