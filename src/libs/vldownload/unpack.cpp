#include "libs/vldownload/unpack.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/text.h"
#include "platform/ascii.h"
#include "platform/exception.h"

namespace tessary::vldownload {
namespace {

namespace fs = std::filesystem;

using Reader = std::unique_ptr<archive, decltype(&archive_read_free)>;

// Module files must not become writable by others, whatever the archive says.
constexpr mode_t kModeMask = 0755;
constexpr mode_t kDefaultMode = 0644;

class ZipReader {
 public:
  explicit ZipReader(const fs::path& file)
      : file_(file), reader_(archive_read_new(), &archive_read_free) {
    if (!reader_) Fail("libarchive could not start");
    archive_read_support_format_zip(reader_.get());
    if (archive_read_open_filename(reader_.get(), file.c_str(), 1 << 16) != ARCHIVE_OK) Fail();
  }

  // The next entry, or nullptr after the last.
  archive_entry* Next() {
    archive_entry* entry = nullptr;
    const int rc = archive_read_next_header(reader_.get(), &entry);
    if (rc == ARCHIVE_EOF) return nullptr;
    if (rc != ARCHIVE_OK) Fail();
    return entry;
  }

  // Hands the current entry's data to sink in pieces; a warning (a bad checksum) counts as a
  // failure. Returns the number of bytes.
  template <typename Sink>
  uint64_t ReadData(Sink&& sink) {
    std::vector<char> buffer(1 << 16);
    uint64_t total = 0;
    for (;;) {
      const la_ssize_t n = archive_read_data(reader_.get(), buffer.data(), buffer.size());
      if (n < 0) Fail();
      if (n == 0) return total;
      total += static_cast<uint64_t>(n);
      sink(std::string_view(buffer.data(), static_cast<size_t>(n)), total);
    }
  }

  [[noreturn]] void Fail(std::string_view why = {}) const {
    const char* text = reader_ ? archive_error_string(reader_.get()) : nullptr;
    // The name only: the reason must fit the caller's error buffer.
    throw Exception("cannot unpack " + file_.filename().string() + ": " +
                    std::string(!why.empty()      ? why
                                : text != nullptr ? text
                                                  : "damaged archive"));
  }

 private:
  fs::path file_;
  Reader reader_;
};

// The name of an entry as written in the archive, for messages.
std::string EntryName(archive_entry* entry) {
  const char* name = archive_entry_pathname(entry);
  if (name == nullptr) name = archive_entry_pathname_utf8(entry);
  return name != nullptr ? name : "";
}

// An entry's name for a message: control characters shown as "?", a long name cut.
std::string Quoted(std::string_view name) {
  std::string out = "\"";
  for (const char c : name.substr(0, 60)) out += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
  return out + (name.size() > 60 ? "...\"" : "\"");
}

enum class Kind { kMissing, kFile, kFolder, kLink, kOther };

// What is at path, not following a symbolic link.
Kind KindOf(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return Kind::kMissing;
  if (S_ISLNK(st.st_mode)) return Kind::kLink;
  if (S_ISDIR(st.st_mode)) return Kind::kFolder;
  if (S_ISREG(st.st_mode)) return Kind::kFile;
  return Kind::kOther;
}

std::string Megabytes(uint64_t bytes) {
  return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MB";
}

// An entry as checked before anything is written.
struct Planned {
  std::string name;
  fs::path target;
  bool folder = false;
  uint64_t size = 0;  // the bytes it may hold
  mode_t mode = kDefaultMode;
};

// The place of an entry below dir as found there (a name that differs only in case is the same
// file), refusing a path through a symbolic link and a file where a folder goes or the other
// way round.
fs::path Resolve(const ZipReader& zip, const fs::path& dir, const fs::path& relative,
                 const std::string& name, bool folder) {
  fs::path at = dir;
  size_t left = std::distance(relative.begin(), relative.end());
  for (const fs::path& part : relative) {
    --left;
    fs::path next = at / part;
    if (KindOf(next) == Kind::kMissing && KindOf(at) == Kind::kFolder) {
      std::error_code ec;
      for (fs::directory_iterator it(at, ec), end; !ec && it != end; it.increment(ec)) {
        if (SameAscii(it->path().filename().string(), part.string())) {
          next = at / it->path().filename();
          break;
        }
      }
    }
    const Kind kind = KindOf(next);
    const bool last = left == 0;
    const std::string place = next.lexically_relative(dir).string();
    if (kind == Kind::kLink && (!last || folder)) {
      zip.Fail("the entry " + Quoted(name) + " would be written through the symbolic link " +
               place + "; nothing was replaced");
    }
    if ((kind == Kind::kFile || kind == Kind::kOther) && (!last || folder)) {
      zip.Fail("the entry " + Quoted(name) + " needs a folder " + place +
               ", and a file is there; nothing was replaced");
    }
    if (kind == Kind::kFolder && last && !folder) {
      zip.Fail("the entry " + Quoted(name) + " would replace the folder " + place +
               " with a file; nothing was replaced");
    }
    if (kind == Kind::kOther && last) {
      zip.Fail("the entry " + Quoted(name) + " would replace " + place +
               ", neither a file nor a folder; nothing was replaced");
    }
    at = std::move(next);
  }
  return at;
}

// The first pass: every entry checked, nothing written.
std::vector<Planned> Plan(const fs::path& archive_file, const fs::path& dir,
                          const UnpackLimits& limits) {
  ZipReader zip(archive_file);
  std::vector<Planned> plan;
  std::map<std::string, bool> kinds;  // each place in lower case: a folder?
  const auto claim = [&](const fs::path& relative, bool folder, const std::string& name) {
    const auto [it, added] = kinds.emplace(LowerCase(relative.generic_string()), folder);
    if (!added && (it->second != folder || !folder)) {
      zip.Fail("the entry " + Quoted(name) + " collides with another entry of the archive (" +
               relative.generic_string() + "); nothing was replaced");
    }
  };
  uint64_t total = 0;
  while (archive_entry* entry = zip.Next()) {
    Planned p;
    p.name = EntryName(entry);
    const std::optional<fs::path> relative = EntryPath(p.name);
    if (!relative) {
      zip.Fail("the entry " + Quoted(p.name) +
               " would be written outside the target directory; the archive is refused");
    }
    const mode_t type = archive_entry_filetype(entry);
    if (type != AE_IFREG && type != AE_IFDIR) {
      zip.Fail("the entry " + Quoted(p.name) +
               " is neither a file nor a folder; the archive is refused");
    }
    p.folder = type == AE_IFDIR;
    fs::path prefix;
    for (auto it = relative->begin(); std::next(it) != relative->end(); ++it) {
      prefix /= *it;
      claim(prefix, true, p.name);
    }
    claim(*relative, p.folder, p.name);
    p.target = Resolve(zip, dir, *relative, p.name, p.folder);
    if (!p.folder) {
      const uint64_t budget = limits.max_bytes - std::min(limits.max_bytes, total);
      if (archive_entry_size_is_set(entry) && archive_entry_size(entry) >= 0) {
        p.size = static_cast<uint64_t>(archive_entry_size(entry));
      } else {
        // No size declared: count what it holds, giving up once it is too much.
        p.size = zip.ReadData([&](std::string_view, uint64_t so_far) {
          if (so_far > budget) {
            zip.Fail("it would unpack to more than " + Megabytes(limits.max_bytes) +
                     ", the limit (MaxUnpackedMB of section [Upgrader])");
          }
        });
      }
      total += p.size;
      if (total > limits.max_bytes) {
        zip.Fail("it would unpack to " + Megabytes(total) + ", more than the limit of " +
                 Megabytes(limits.max_bytes) + " (MaxUnpackedMB of section [Upgrader])");
      }
      const mode_t mode = archive_entry_perm(entry) & kModeMask;
      p.mode = (mode != 0 ? mode : kDefaultMode) | S_IRUSR | S_IWUSR;
    }
    plan.push_back(std::move(p));
  }
  if (std::none_of(plan.begin(), plan.end(), [](const Planned& p) { return !p.folder; })) {
    zip.Fail("it holds no file");
  }
  std::error_code ec;
  const uint64_t archive_size = fs::file_size(archive_file, ec);
  // total > ratio * size, without the product overflowing.
  if (limits.max_ratio > 0 && (total + limits.max_ratio - 1) / limits.max_ratio > archive_size) {
    zip.Fail("it would unpack to " + std::to_string(total) + " bytes from " +
             std::to_string(archive_size) + ", more than " + std::to_string(limits.max_ratio) +
             " times its size (MaxRatio of section [Upgrader])");
  }
  struct statvfs fs_info {};
  fs::path existing = dir;
  while (KindOf(existing) == Kind::kMissing && existing.has_relative_path()) {
    existing = existing.parent_path();
  }
  if (::statvfs(existing.c_str(), &fs_info) == 0) {
    const uint64_t free_bytes = static_cast<uint64_t>(fs_info.f_bavail) * fs_info.f_frsize;
    if (total > free_bytes) {
      zip.Fail("it unpacks to " + Megabytes(total) + ", and only " + Megabytes(free_bytes) +
               " are free in " + existing.string());
    }
  }
  return plan;
}

// A file's new contents under a hidden temporary name beside it (".<name>.XXXXXX.part"); the
// destructor removes the temporary file unless it was handed on.
class StagedFile {
 public:
  explicit StagedFile(const fs::path& target) : target_(target) {
    static constexpr std::string_view kSuffix = ".part";
    std::string pattern =
        (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string() +
        std::string(kSuffix);
    fd_ = ::mkostemps(pattern.data(), static_cast<int>(kSuffix.size()), O_CLOEXEC);
    if (fd_ < 0) Fail("create a temporary file beside");
    temporary_ = pattern;
  }
  StagedFile(StagedFile&& other) noexcept
      : target_(std::move(other.target_)),
        temporary_(std::exchange(other.temporary_, {})),
        fd_(std::exchange(other.fd_, -1)) {}
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  StagedFile& operator=(StagedFile&&) = delete;
  ~StagedFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
  }

  void Write(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) Fail("write", n < 0 ? errno : EIO);
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }
  // Permission bits set, bytes on the disk, file closed: ready to be renamed.
  void Finish(mode_t mode) {
    if (::fchmod(fd_, mode) != 0) Fail("set the permissions of");
    if (::fsync(fd_) != 0 || ::close(std::exchange(fd_, -1)) != 0) Fail("write");
  }
  const fs::path& Target() const { return target_; }
  const fs::path& Temporary() const { return temporary_; }
  // The temporary name is no longer this object's to remove.
  void Release() { temporary_.clear(); }

  [[noreturn]] void Fail(const std::string& what, int code = errno) const {
    throw Exception("cannot " + what + " " + target_.string() + ": " + std::strerror(code));
  }

 private:
  fs::path target_, temporary_;
  int fd_ = -1;
};

// A file swapped in: the target, and where the entry it replaced is kept until the end.
struct Swapped {
  fs::path target, aside;
  bool existed = false;
};

// Puts the new file at its target; what was there (a file or a symbolic link, never followed)
// is kept aside.
Swapped SwapIn(StagedFile& file) {
  const fs::path target = file.Target();
  const fs::path temporary = file.Temporary();
  if (KindOf(target) == Kind::kMissing) {
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
      file.Fail("write");
    }
    file.Release();
    return {target, {}, false};
  }
  // Atomically: readers see the old file or the new one, and the old stays at the temporary name.
  if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
    file.Release();
    return {target, temporary, true};
  }
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) file.Fail("replace");
  // A file system without the exchange: keep the old file under a second name first.
  const fs::path aside = temporary.string() + ".old";
  if (::linkat(AT_FDCWD, target.c_str(), AT_FDCWD, aside.c_str(), 0) != 0) file.Fail("replace");
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    const int code = errno;
    ::unlink(aside.c_str());
    file.Fail("replace", code);
  }
  file.Release();
  return {target, aside, true};
}

void SyncDirectory(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::optional<fs::path> EntryPath(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\') return std::nullopt;
  if (name.size() >= 2 && name[1] == ':') return std::nullopt;
  fs::path path;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(start, end - start);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") path /= std::string(part);
    start = end + 1;
  }
  if (path.empty()) return std::nullopt;
  return path;
}

int Unpack(const fs::path& archive_file, const fs::path& dir, const UnpackLimits& limits) {
  const std::vector<Planned> plan = Plan(archive_file, dir, limits);

  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) throw Exception("cannot create the directory " + dir.string() + ": " + ec.message());
  std::vector<fs::path> made;  // folders this unpacking made, removed again on failure
  std::vector<Swapped> swapped;
  std::vector<StagedFile> staged;
  const auto make_folders = [&](const fs::path& folder) {
    fs::path at = dir;
    for (const fs::path& part : folder.lexically_relative(dir)) {
      at /= part;
      const Kind kind = KindOf(at);
      if (kind == Kind::kFolder) continue;
      if (kind != Kind::kMissing || ::mkdir(at.c_str(), 0755) != 0) {
        throw Exception("cannot create the folder " + at.string() + ": " +
                        (kind != Kind::kMissing ? "something else is there" : strerror(errno)));
      }
      made.push_back(at);
    }
  };
  try {
    ZipReader zip(archive_file);
    size_t index = 0;
    while (archive_entry* entry = zip.Next()) {
      if (index >= plan.size() || EntryName(entry) != plan[index].name) {
        zip.Fail("the archive changed while it was unpacked");
      }
      const Planned& p = plan[index++];
      make_folders(p.folder ? p.target : p.target.parent_path());
      if (p.folder) continue;
      StagedFile file(p.target);
      zip.ReadData([&](std::string_view bytes, uint64_t so_far) {
        if (so_far > p.size) {
          zip.Fail("the entry " + Quoted(p.name) + " holds more than the " +
                   std::to_string(p.size) + " bytes it declares; the archive is refused");
        }
        file.Write(bytes);
      });
      file.Finish(p.mode);
      staged.push_back(std::move(file));
    }
    for (StagedFile& file : staged) swapped.push_back(SwapIn(file));
  } catch (...) {
    // Put back what was replaced, newest first, then remove the temporary files and the folders
    // made.
    for (auto it = swapped.rbegin(); it != swapped.rend(); ++it) {
      if (it->existed) {
        ::rename(it->aside.c_str(), it->target.c_str());
      } else {
        ::unlink(it->target.c_str());
      }
    }
    staged.clear();
    for (auto it = made.rbegin(); it != made.rend(); ++it) ::rmdir(it->c_str());
    throw;
  }
  std::set<fs::path> dirs;
  for (const Swapped& s : swapped) {
    if (s.existed) ::unlink(s.aside.c_str());
    dirs.insert(s.target.parent_path());
  }
  for (const fs::path& d : dirs) SyncDirectory(d);
  return static_cast<int>(swapped.size());
}

}  // namespace tessary::vldownload
