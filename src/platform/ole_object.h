#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "platform/variant.h"

namespace tessary {

// A late-bound automation object. Methods are called by name; every argument is passed by
// reference, so a callee may change an argument and the caller sees the new value.
// Unknown methods raise OleError with "Unknown name." in the message.
class Object {
 public:
  virtual ~Object() = default;
  virtual Variant Invoke(std::string_view method, std::span<Variant> args) = 0;
};

// Calls a method of the object held by target. Raises OleError when target holds none.
Variant Invoke(const Variant& target, std::string_view method, std::span<Variant> args = {});

// Error for a method name the object does not know.
[[noreturn]] void ThrowUnknownName(std::string_view cls, std::string_view method);

using ObjectFactory = std::function<ObjectPtr()>;

// Makes a class available in-process under its ProgID. Later registrations replace earlier ones.
void RegisterBuiltinClass(std::string progid, ObjectFactory factory);

// Creates an object by ProgID. The registry file decides first: a key
// HKEY_CLASSES_ROOT\<ProgID> with the value "Library" names a shared library exporting
//   extern "C" tessary::Object* TessaryCreateObject(const char* progid);
// Otherwise a built-in class of that ProgID is used. Raises OleError "Invalid class string"
// (class not registered) when neither exists or the library cannot provide the object.
// A library stays loaded while an object it made lives, and is closed when the last one is
// released: releasing the servers before the module that holds them is unloaded leaves nothing
// of a library to its unloading.
ObjectPtr CreateOleObject(std::string_view progid);

// Signature of the factory export of a server library.
using CreateObjectFunction = Object* (*)(const char* progid);
inline constexpr const char* kCreateObjectExport = "TessaryCreateObject";

}  // namespace tessary
