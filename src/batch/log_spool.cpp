#include "batch/log_spool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace tessary {
namespace {

constexpr size_t kBufferSize = 256 * 1024;

// Writes all of data to fd; false on any error.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// A new file beside target, named after it, open for writing; -1 when none can be made.
int CreateBeside(const std::filesystem::path& target, std::string& name) {
  for (int i = 0; i < 100; ++i) {
    name = target.string() + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(i);
    // O_EXCL: a name taken by anything, a planted link included, is passed over.
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

std::optional<LogSpool> LogSpool::Create() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/batchlog.XXXXXX";
  const int fd = mkstemp(pattern.data());
  if (fd < 0) return std::nullopt;
  // The open descriptor keeps the file; without a name a killed run leaves nothing behind.
  unlink(pattern.c_str());
  std::FILE* f = fdopen(fd, "w+b");
  if (f == nullptr) {
    close(fd);
    return std::nullopt;
  }
  // A run logs a few kilobytes a document: with the stream's default buffer (a block) that was
  // a write to the file for every document or so.
  auto buffer = std::make_unique<char[]>(kBufferSize);
  std::setvbuf(f, buffer.get(), _IOFBF, kBufferSize);
  return LogSpool(std::move(buffer), std::unique_ptr<std::FILE, CloseFile>(f));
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
  std::FILE* f = file_.get();
  if (failed_ || std::fflush(f) != 0 || std::fseek(f, 0, SEEK_SET) != 0) {
    if (failed_) errno = ENOSPC;  // a line that could not be spooled: the temporary file is full
    return false;
  }
  struct stat st;
  if (lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    errno = ELOOP;
    return false;
  }
  std::string temp;
  const int fd = CreateBeside(target, temp);
  if (fd < 0) return false;
  bool ok = true;
  int error = 0;  // the first failure's errno, which the cleanup below must not replace
  const auto keep = [&error](bool step) {
    if (!step && error == 0) error = errno != 0 ? errno : EIO;
    return step;
  };
  char buffer[1 << 16];
  size_t n;
  while (ok && (n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
    ok = keep(WriteAll(fd, buffer, n));
  ok = ok && keep(!std::ferror(f));
  ok = keep(close(fd) == 0) && ok;
  // rename replaces a name: a link planted after the check above is replaced, not followed.
  ok = ok && keep(rename(temp.c_str(), target.c_str()) == 0);
  if (!ok) unlink(temp.c_str());
  std::fseek(f, 0, SEEK_END);
  if (!ok) errno = error;
  return ok;
}

}  // namespace tessary
