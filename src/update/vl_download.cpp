/*
 * Wraps an update library that is loaded by name when a TVLDownLoad is built. The constructor
 * resolves the three entry points and leaves each one null when it is not found. Each operation
 * checks its pointer first and passes zero-terminated copies of its texts. The download and unpack
 * calls share a fixed error buffer, which is pre-filled with the caller's error text and read back
 * within its size.
 */
#include "update/vl_download.h"

#include <cstring>

#include "platform/exception.h"

namespace tessary {
namespace {

// The text the library left in its buffer, which it may not have terminated.
std::string BufferText(const char (&buffer)[kUpdateErrorBufferSize]) {
  // strnlen stops at the buffer's end, so an unterminated buffer of 256 bytes gives 256 characters
  // and no read past it.
  return std::string(buffer, strnlen(buffer, sizeof buffer));
}

}  // namespace

TVLDownLoad::TVLDownLoad(std::string_view library)
    : library_(DynamicLibrary::TryOpenByName(library, load_error_)) {
  // With no library, all three pointers stay null, so every operation reports NotFound together
  // with load_error_.
  if (!library_) return;
  compare_ = library_->Function<CompareFileToDownFunction>("CompareFileToDown");
  download_ = library_->Function<VLDownLoadFileExFunction>("VLDownLoadFileEx");
  unzip_ = library_->Function<UnZipFilesOrDirFunction>("UnZipFilesOrDir");
}

std::string TVLDownLoad::NotFound(std::string_view function) const {
  // For example, "function VlDownLoad.UnZipFilesOrDir not found! (reason)", and without the
  // parenthesised part when the library did load.
  return "function VlDownLoad." + std::string(function) + " not found!" +
         (load_error_.empty() ? "" : " (" + load_error_ + ")");
}

bool TVLDownLoad::CompareFileToDown(std::string_view modify, std::string_view local_file) {
  if (compare_ == nullptr) throw Exception(NotFound("CompareFileToDown"));
  // The temporary strings live until the call returns, so their c_str pointers stay valid while
  // the library reads them.
  return compare_(std::string(modify).c_str(), std::string(local_file).c_str());
}

bool TVLDownLoad::DownLoadFileEx(int32_t mode, std::string_view text, std::string_view product,
                                 std::string_view timeout, std::string_view remote,
                                 std::string_view local, int32_t& bytes, std::string& error,
                                 int32_t& status, uint8_t flag) {
  if (download_ == nullptr) {
    error = NotFound("VLDownLoadFile");
    return false;
  }
  char buffer[kUpdateErrorBufferSize] = {};
  // At most 255 bytes are copied, so the last byte keeps its zero from initialisation and the
  // buffer stays terminated.
  error.copy(buffer, sizeof buffer - 1);
  const bool ok = download_(mode, std::string(text).c_str(), std::string(product).c_str(),
                            std::string(timeout).c_str(), std::string(remote).c_str(),
                            std::string(local).c_str(), &bytes, buffer, &status, flag);
  // The caller's error is replaced by whatever the library left, on success as well as on failure.
  error = BufferText(buffer);
  return ok;
}

bool TVLDownLoad::UnZipFilesOrDir(std::string_view archive, std::string_view dir,
                                  std::string& error) {
  if (unzip_ == nullptr) {
    error = NotFound("UnZipFilesOrDir");
    return false;
  }
  char buffer[kUpdateErrorBufferSize] = {};
  error.copy(buffer, sizeof buffer - 1);
  int32_t files = 0;
  const bool ok = unzip_(std::string(archive).c_str(), std::string(dir).c_str(), buffer, &files);
  error = BufferText(buffer);
  return ok;
}

}  // namespace tessary
