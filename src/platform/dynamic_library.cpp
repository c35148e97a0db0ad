/*
 * Wraps dlopen, dlsym and dlclose in a move-only owner; the open functions differ only in how a
 * failure is reported (nullopt, a thrown Exception, or a collected reason text), and the handle is
 * closed by whichever owner holds it last.
 */
#include "platform/dynamic_library.h"

#include <dlfcn.h>

#include "platform/exception.h"
#include "platform/paths.h"

namespace tessary {

std::optional<DynamicLibrary> DynamicLibrary::TryOpen(const std::string& path) {
  // RTLD_NOW resolves every symbol at load, so an unresolved dependency fails here rather than at
  // the first call; RTLD_LOCAL keeps this library's symbols from serving later loads.
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) return std::nullopt;
  return DynamicLibrary(h);
}

std::optional<DynamicLibrary> DynamicLibrary::TryOpenByName(std::string_view name,
                                                            std::string& why) {
  const std::filesystem::path dir = ExecutableDirectory();
  why.clear();
  for (const std::filesystem::path& candidate :
       {dir / name, (dir / "../lib/tessary" / name).lexically_normal(),
        std::filesystem::path(name)}) {
    std::error_code ec;
    // A bare file name has no parent path and skips this check, so the loader searches its own
    // directories for it; candidates with a directory are checked first so the reason can say
    // "missing".
    if (candidate.has_parent_path() && !std::filesystem::exists(candidate, ec)) {
      why += (why.empty() ? "" : ", ") + candidate.string() + " (missing)";
      continue;
    }
    if (void* h = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL)) return DynamicLibrary(h);
    const char* reason = dlerror();
    why += (why.empty() ? "" : ", ") + std::string(reason != nullptr ? reason : candidate.c_str());
  }
  // On failure why names the library, then each candidate's reason in search order,
  // comma-separated.
  why = "cannot load " + std::string(name) + ": " + why;
  return std::nullopt;
}

DynamicLibrary DynamicLibrary::Open(const std::string& path) {
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) {
    const char* why = dlerror();
    throw Exception("cannot load library " + path + ": " + (why ? why : "unknown error"));
  }
  return DynamicLibrary(h);
}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
  if (this != &other) {
    // Closing the held handle before taking the other's keeps one owner per handle; the self-check
    // stops a self-assignment from closing the handle it would keep.
    if (handle_ != nullptr) dlclose(handle_);
    handle_ = other.handle_;
    other.handle_ = nullptr;
  }
  return *this;
}

DynamicLibrary::~DynamicLibrary() {
  if (handle_ != nullptr) dlclose(handle_);
}

void* DynamicLibrary::Symbol(std::string_view name) const {
  if (handle_ == nullptr) return nullptr;
  return dlsym(handle_, std::string(name).c_str());
}

}  // namespace tessary
