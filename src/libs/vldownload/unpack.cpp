#include "libs/vldownload/unpack.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/exception.h"
#include "platform/paths.h"
#include "platform/replacement_file.h"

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

  // Copies the current entry's data into out; a warning (a bad checksum) counts as a failure.
  void CopyData(ReplacementFile& out) {
    std::vector<char> buffer(1 << 16);
    for (;;) {
      const la_ssize_t n = archive_read_data(reader_.get(), buffer.data(), buffer.size());
      if (n < 0) Fail();
      if (n == 0) return;
      out.Write(std::string_view(buffer.data(), static_cast<size_t>(n)));
    }
  }

  [[noreturn]] void Fail(std::string_view why = {}) const {
    const char* text = reader_ ? archive_error_string(reader_.get()) : nullptr;
    throw Exception("cannot unpack " + file_.string() + ": " +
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

// The entry's place below dir, raising for one that would leave it or is not a file or folder.
fs::path CheckedEntryPath(ZipReader& zip, archive_entry* entry, const fs::path& dir) {
  const std::string name = EntryName(entry);
  const std::optional<fs::path> path = EntryPath(name);
  if (!path) {
    zip.Fail("the entry \"" + name + "\" would be written outside " + dir.string() +
             "; the archive is refused");
  }
  const mode_t type = archive_entry_filetype(entry);
  if (type != AE_IFREG && type != AE_IFDIR) {
    zip.Fail("the entry \"" + name + "\" is neither a file nor a folder; the archive is refused");
  }
  return *path;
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

int Unpack(const fs::path& archive_file, const fs::path& dir) {
  {
    ZipReader zip(archive_file);
    int files = 0;
    while (archive_entry* entry = zip.Next()) {
      CheckedEntryPath(zip, entry, dir);
      if (archive_entry_filetype(entry) == AE_IFREG) ++files;
    }
    if (files == 0) zip.Fail("it holds no file");
  }

  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) throw Exception("cannot create the directory " + dir.string() + ": " + ec.message());
  ZipReader zip(archive_file);
  std::vector<std::pair<ReplacementFile, mode_t>> written;
  while (archive_entry* entry = zip.Next()) {
    const fs::path target = FindWithoutCase(dir / CheckedEntryPath(zip, entry, dir));
    const bool folder = archive_entry_filetype(entry) == AE_IFDIR;
    fs::create_directories(folder ? target : target.parent_path(), ec);
    if (ec) throw Exception("cannot create the directory " + target.string() + ": " + ec.message());
    if (folder) continue;
    ReplacementFile file(target);
    zip.CopyData(file);
    const mode_t mode = archive_entry_perm(entry) & kModeMask;
    written.emplace_back(std::move(file), (mode != 0 ? mode : kDefaultMode) | S_IRUSR | S_IWUSR);
  }
  for (auto& [file, mode] : written) file.Commit(mode);
  return static_cast<int>(written.size());
}

}  // namespace tessary::vldownload
