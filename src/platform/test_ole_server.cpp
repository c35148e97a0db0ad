// A server library for the late-binding tests: serves "Test.LibServer", whose method "Answer"
// gives 42.

#include "platform/ole_object.h"

namespace {

class LibServer : public tessary::Object {
 public:
  tessary::Variant Invoke(std::string_view method, std::span<tessary::Variant>) override {
    if (method == "Answer") return tessary::Variant(42);
    tessary::ThrowUnknownName("Test.LibServer", method);
  }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) tessary::Object* TessaryCreateObject(
    const char* progid) {
  return std::string_view(progid) == "Test.LibServer" ? new LibServer : nullptr;
}
