/*
 * Replaces a file's contents so that the target name only ever points at a complete file. The
 * constructor creates a uniquely named hidden temporary in the target's directory. Write appends
 * to it. Commit sets the mode, flushes, closes and renames the temporary over the target, then
 * flushes the directory. Until Commit clears them, the object owns the descriptor and the
 * temporary name, and Abandon (run by the destructor and by move assignment) closes and unlinks
 * them. ReplaceFileWithCopy streams a source file through such an object and commits with the
 * source's permission bits.
 */
#include "platform/replacement_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/exception.h"

namespace tessary {
namespace {

[[noreturn]] void Fail(const std::string& what, const std::filesystem::path& file, int code) {
  throw InOutError("cannot " + what + " " + file.string() + ": " + std::strerror(code), code);
}

// The directory's entry table on the disk, so that a rename survives a power loss.
void SyncDirectory(const std::filesystem::path& dir) {
  // An empty parent path means the target was named relative to the current directory, so "." is
  // opened instead. Failures here are ignored because the rename has already taken effect.
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

ReplacementFile::ReplacementFile(std::filesystem::path target) : target_(std::move(target)) {
  static constexpr std::string_view kSuffix = ".part";
  const std::filesystem::path dir = target_.parent_path();
  // mkostemps fills in the six X's, and the suffix length tells it to leave ".part" after them;
  // for example, "dir/lib.so" gives "dir/.lib.so.XXXXXX.part".
  std::string pattern =
      (dir / ("." + target_.filename().string() + ".XXXXXX")).string() + std::string(kSuffix);
  // mkostemps rewrites the template in place, so it needs a writable NUL-terminated buffer.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  fd_ = ::mkostemps(name.data(), static_cast<int>(kSuffix.size()), O_CLOEXEC);
  if (fd_ < 0) Fail("create a temporary file in", dir.empty() ? "." : dir, errno);
  // The name with its X's filled in is what Commit renames and Abandon unlinks.
  temporary_ = name.data();
}

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      fd_(std::exchange(other.fd_, -1)) {
  // A moved-from path is not guaranteed to be empty, so it is cleared; otherwise other's
  // destructor would unlink the file this object now owns.
  other.temporary_.clear();
}

ReplacementFile& ReplacementFile::operator=(ReplacementFile&& other) noexcept {
  if (this != &other) {
    // Whatever temporary this object held is closed and removed before it takes over other's.
    Abandon();
    target_ = std::move(other.target_);
    temporary_ = std::exchange(other.temporary_, {});
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

ReplacementFile::~ReplacementFile() { Abandon(); }

void ReplacementFile::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    // A write interrupted by a signal is retried. A zero return is reported as EIO so the loop
    // cannot spin forever.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail("write", target_, n < 0 ? errno : EIO);
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void ReplacementFile::Commit(mode_t mode) {
  // Mode and data reach the disk before the rename, so the target never has partial contents or
  // the 0600 mode that mkostemps creates with; fchmod is not subject to the umask.
  if (::fchmod(fd_, mode) != 0) Fail("set the permissions of", target_, errno);
  if (::fsync(fd_) != 0) Fail("write", target_, errno);
  // fd_ is reset before close so that a failure here or at rename leaves Abandon nothing to close
  // twice. temporary_ stays set until the rename succeeds, so Abandon still unlinks it.
  if (::close(std::exchange(fd_, -1)) != 0) Fail("write", target_, errno);
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) Fail("replace", target_, errno);
  temporary_.clear();
  SyncDirectory(target_.parent_path());
}

void ReplacementFile::Abandon() noexcept {
  // Both fields are reset, so a second call does nothing.
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    temporary_.clear();
  }
}

void ReplaceFileWithCopy(const std::filesystem::path& source, const std::filesystem::path& target) {
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) Fail("read", source, errno);
  // Closes the source on every exit, including the throws from Fail and from ReplacementFile.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{in};
  struct stat st {};
  if (::fstat(in, &st) != 0) Fail("read", source, errno);
  // Declared after closer, so on failure its destructor removes the temporary before the source is
  // closed.
  ReplacementFile out(target);
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail("read", source, errno);
    if (n == 0) break;
    out.Write(std::string_view(buffer.data(), static_cast<size_t>(n)));
  }
  // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type bits of
  // st_mode.
  out.Commit(st.st_mode & 07777);
}

}  // namespace tessary
