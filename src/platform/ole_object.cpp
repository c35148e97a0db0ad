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
  std::map<std::string, ObjectFactory> builtin;                       // by upper-cased ProgID
  std::map<std::string, std::shared_ptr<DynamicLibrary>> libraries;  // by OS path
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
    auto& slot = t.libraries[path->string()];
    if (!slot) {
      auto opened = DynamicLibrary::TryOpen(path->string());
      if (!opened) NotRegistered(progid, "library " + path->string() + " cannot be loaded");
      slot = std::make_shared<DynamicLibrary>(std::move(*opened));
    }
    lib = slot;
  }
  auto create = lib->Function<CreateObjectFunction>(kCreateObjectExport);
  if (create == nullptr) {
    NotRegistered(progid, "library " + path->string() + " has no " + kCreateObjectExport);
  }
  Object* raw = create(std::string(progid).c_str());
  if (raw == nullptr) NotRegistered(progid, "library " + path->string() + " does not serve it");
  // The object keeps its library loaded for as long as it lives.
  return ObjectPtr(raw, [lib](Object* o) { delete o; });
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
