#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dynamic_library.h"

namespace tessary {

// Entry points of the update library. Texts are zero-terminated, in the system code page; error
// texts come back in a caller's buffer of kUpdateErrorBufferSize bytes.
//   CompareFileToDown (published stamp, local file): true when the local file must be replaced.
//   VLDownLoadFileEx (0, source, "PLOV", "60", remote archive, local archive, &int, error, &int,
//                     0): true when the archive was fetched.
//   UnZipFilesOrDir (archive, target directory, error, &int): true when it was unpacked.
using CompareFileToDownFunction = bool (*)(const char*, const char*);
using VLDownLoadFileExFunction = bool (*)(int32_t, const char*, const char*, const char*,
                                          const char*, const char*, int32_t*, char*, int32_t*,
                                          uint8_t);
using UnZipFilesOrDirFunction = bool (*)(const char*, const char*, char*, int32_t*);

inline constexpr size_t kUpdateErrorBufferSize = 256;
inline constexpr std::string_view kVLDownLoadLibrary = "VLDownLoad.so";

// The update library for one operation: the constructor loads it by name (see
// DynamicLibrary::TryOpenByName) and resolves the entry points by name; a missing library or
// entry point leaves that entry point empty, which the operations report. The destructor
// unloads the library.
class TVLDownLoad {
 public:
  explicit TVLDownLoad(std::string_view library = kVLDownLoadLibrary);
  TVLDownLoad(const TVLDownLoad&) = delete;
  TVLDownLoad& operator=(const TVLDownLoad&) = delete;

  // Each operation without its entry point fails with "function VlDownLoad.<name> not found!",
  // followed, when the library could not be loaded, by the reason in parentheses.
  // Raises Exception "function VlDownLoad.CompareFileToDown not found!" without the entry point.
  bool CompareFileToDown(std::string_view modify, std::string_view local_file);
  // Without the entry point: false and error "function VlDownLoad.VLDownLoadFile not found!".
  bool DownLoadFileEx(int32_t mode, std::string_view text, std::string_view product,
                      std::string_view timeout, std::string_view remote, std::string_view local,
                      int32_t& bytes, std::string& error, int32_t& status, uint8_t flag);
  // Without the entry point: false and error "function VlDownLoad.UnZipFilesOrDir not found!".
  bool UnZipFilesOrDir(std::string_view archive, std::string_view dir, std::string& error);

  // Why the library could not be loaded (where it was looked for); empty when it was loaded.
  const std::string& LoadError() const { return load_error_; }

  // Handed to VLDownLoadFileEx as the source to resolve relative names against; nothing sets
  // it, so the library takes the installation's update source.
  std::string Text;

 private:
  std::string NotFound(std::string_view function) const;

  std::string load_error_;  // before library_, which the constructor fills it with
  std::optional<DynamicLibrary> library_;
  CompareFileToDownFunction compare_ = nullptr;
  VLDownLoadFileExFunction download_ = nullptr;
  UnZipFilesOrDirFunction unzip_ = nullptr;
};

}  // namespace tessary
