#include "platform/ole_object.h"

#include <map>
#include <mutex>

#include "platform/ascii.h"
#include "platform/dynamic_library.h"
#include "platform/exception.h"
#include "platform/paths.h"
#include "platform/registry_file.h"

namespace tessary {
namespace {

struct ClassTable {
  std::mutex mu;
  std::map<std::string, ObjectFactory> builtin;  // by upper-cased ProgID
  // Server libraries by OS path. Only the objects own a library: it is closed when the last
  // object made by it is released (when the data module releases its servers), never by the
  // destruction of this table, which runs while the module itself is being unloaded.
  std::map<std::string, std::weak_ptr<DynamicLibrary>> libraries;
};

ClassTable& Classes() {
  static ClassTable table;
  return table;
}

[[noreturn]] void NotRegistered(std::string_view progid, std::string_view why = {}) {
  std::string msg = "Invalid class string: class not registered (" + std::string(progid) + ")";
  if (!why.empty()) msg += ": " + std::string(why);
  throw OleError(msg);
}

ObjectPtr CreateFromLibrary(std::string_view progid, const std::string& library_text) {
  const auto path = TryToOsPath(library_text);
  if (!path) NotRegistered(progid, "library path " + library_text + " cannot be mapped");
  std::shared_ptr<DynamicLibrary> lib;
  {
    ClassTable& t = Classes();
    std::lock_guard lock(t.mu);
    std::erase_if(t.libraries, [](const auto& entry) { return entry.second.expired(); });
    auto& slot = t.libraries[path->string()];
    lib = slot.lock();
    if (!lib) {
      auto opened = DynamicLibrary::TryOpen(path->string());
      if (!opened) {
        t.libraries.erase(path->string());
        NotRegistered(progid, "library " + path->string() + " cannot be loaded");
      }
      lib = std::make_shared<DynamicLibrary>(std::move(*opened));
      slot = lib;
    }
  }
  auto create = lib->Function<CreateObjectFunction>(kCreateObjectExport);
  if (create == nullptr) {
    NotRegistered(progid, "library " + path->string() + " has no " + kCreateObjectExport);
  }
  Object* raw = create(std::string(progid).c_str());
  if (raw == nullptr) NotRegistered(progid, "library " + path->string() + " does not serve it");
  // The object keeps its library loaded for as long as it lives; the library goes after it.
  return ObjectPtr(raw, [lib = std::move(lib)](Object* o) mutable {
    delete o;
    lib.reset();
  });
}

}  // namespace

Variant Invoke(const Variant& target, std::string_view method, std::span<Variant> args) {
  if (!target.IsObject()) {
    throw OleError("cannot call " + std::string(method) + ": the server is not assigned");
  }
  return target.AsObject()->Invoke(method, args);
}

void ThrowUnknownName(std::string_view cls, std::string_view method) {
  throw OleError("Unknown name. (" + std::string(cls) + "." + std::string(method) + ")");
}

void RegisterBuiltinClass(std::string progid, ObjectFactory factory) {
  ClassTable& t = Classes();
  std::lock_guard lock(t.mu);
  t.builtin[UpperAscii(progid)] = std::move(factory);
}

ObjectPtr CreateOleObject(std::string_view progid) {
  if (progid.empty()) NotRegistered(progid);
  const RegistryFile reg = SystemRegistry();
  if (auto lib = reg.Value("HKEY_CLASSES_ROOT\\" + std::string(progid), "Library")) {
    return CreateFromLibrary(progid, *lib);
  }
  ObjectFactory factory;
  {
    ClassTable& t = Classes();
    std::lock_guard lock(t.mu);
    const auto it = t.builtin.find(UpperAscii(progid));
    if (it == t.builtin.end()) NotRegistered(progid);
    factory = it->second;
  }
  ObjectPtr obj = factory();
  if (!obj) NotRegistered(progid);
  return obj;
}

}  // namespace tessary
