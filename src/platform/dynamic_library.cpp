#include "platform/dynamic_library.h"

#include <dlfcn.h>

#include "platform/exception.h"

namespace tessary {

std::optional<DynamicLibrary> DynamicLibrary::TryOpen(const std::string& path) {
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) return std::nullopt;
  return DynamicLibrary(h);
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
