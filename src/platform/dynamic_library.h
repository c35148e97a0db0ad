#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessary {

// An open shared library, closed when the owner goes. Move-only.
class DynamicLibrary {
 public:
  // Raises Exception naming the file and the loader's reason.
  static DynamicLibrary Open(const std::string& path);
  static std::optional<DynamicLibrary> TryOpen(const std::string& path);
  // A helper library the system loads by file name, looked for as the system's home platform
  // looks for it: in the directory of the host executable, in its ../lib/tessary, then where the
  // dynamic loader looks (LD_LIBRARY_PATH, the system's library directories). nullopt when none
  // loads; why then says where it looked and what the loader reported.
  static std::optional<DynamicLibrary> TryOpenByName(std::string_view name, std::string& why);

  DynamicLibrary(DynamicLibrary&& other) noexcept : handle_(other.handle_) {
    other.handle_ = nullptr;
  }
  DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;
  ~DynamicLibrary();

  // Address of an export, or nullptr when the library has none of that name.
  void* Symbol(std::string_view name) const;
  template <typename F>
  F Function(std::string_view name) const {
    return reinterpret_cast<F>(Symbol(name));
  }
  void* get() const { return handle_; }

 private:
  explicit DynamicLibrary(void* handle) : handle_(handle) {}
  void* handle_ = nullptr;
};

}  // namespace tessary
