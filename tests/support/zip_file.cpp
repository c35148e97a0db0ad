/*
 * Builds zip archives in memory for tests. ZipBytes drives a libarchive writer whose output
 * callback appends every chunk to a string. It writes one header per entry and data only for
 * regular files, then closes the writer to finish the archive and returns the bytes. Check turns
 * any libarchive result other than ARCHIVE_OK into std::runtime_error carrying the library's
 * message.
 */
#include "support/zip_file.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <stdexcept>

namespace tessary::test_support {
namespace {

la_ssize_t Append(archive*, void* out, const void* data, size_t size) {
  static_cast<std::string*>(out)->append(static_cast<const char*>(data), size);
  // Reporting the full size as written tells libarchive that the write succeeded.
  return static_cast<la_ssize_t>(size);
}

void Check(archive* a, int rc) {
  if (rc != ARCHIVE_OK) throw std::runtime_error(std::string("zip: ") + archive_error_string(a));
}

}  // namespace

std::string ZipBytes(const std::vector<ZipEntry>& entries) {
  std::string out;
  // Declared after out so it is freed first, while the writer still holds a pointer to out.
  const std::unique_ptr<archive, decltype(&archive_write_free)> a(archive_write_new(),
                                                                  &archive_write_free);
  Check(a.get(), archive_write_set_format_zip(a.get()));
  Check(a.get(), archive_write_zip_set_compression_store(a.get()));
  // Asks libarchive not to pad the last block, so the string holds exactly the archive's bytes.
  Check(a.get(), archive_write_set_bytes_in_last_block(a.get(), 1));
  Check(a.get(), archive_write_open(a.get(), &out, nullptr, &Append, nullptr));
  for (const ZipEntry& e : entries) {
    const std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                              &archive_entry_free);
    // Compression is a writer setting, so it is chosen per entry before that entry's header is
    // written.
    Check(a.get(), e.deflate ? archive_write_zip_set_compression_deflate(a.get())
                             : archive_write_zip_set_compression_store(a.get()));
    archive_entry_set_pathname(entry.get(), e.name.c_str());
    // folder takes precedence over link, and link over bytes.
    if (e.folder) {
      archive_entry_set_filetype(entry.get(), AE_IFDIR);
      archive_entry_set_perm(entry.get(), 0755);
    } else if (!e.link.empty()) {
      archive_entry_set_filetype(entry.get(), AE_IFLNK);
      archive_entry_set_symlink(entry.get(), e.link.c_str());
      archive_entry_set_perm(entry.get(), 0777);
    } else {
      archive_entry_set_filetype(entry.get(), AE_IFREG);
      archive_entry_set_perm(entry.get(), 0755);
      archive_entry_set_size(entry.get(), static_cast<la_int64_t>(e.bytes.size()));
    }
    // A fixed modification time makes the same entries produce the same bytes on every run.
    archive_entry_set_mtime(entry.get(), 1700000000, 0);
    Check(a.get(), archive_write_header(a.get(), entry.get()));
    // Only non-empty regular files carry data; a short write counts as a failure.
    if (!e.folder && e.link.empty() && !e.bytes.empty() &&
        archive_write_data(a.get(), e.bytes.data(), e.bytes.size()) !=
            static_cast<la_ssize_t>(e.bytes.size())) {
      throw std::runtime_error(std::string("zip: ") + archive_error_string(a.get()));
    }
  }
  // Closing writes the zip's central directory; until then out is not a complete archive.
  Check(a.get(), archive_write_close(a.get()));
  return out;
}

}  // namespace tessary::test_support
