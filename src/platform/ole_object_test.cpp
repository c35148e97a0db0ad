#include "platform/ole_object.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/exception.h"

namespace tessary {
namespace {

using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

class Doubler : public Object {
 public:
  Variant Invoke(std::string_view method, std::span<Variant> args) override {
    if (method == "Twice") {
      args[0] = args[0].ToInt() * 2;  // by reference
      return true;
    }
    ThrowUnknownName("Test.Doubler", method);
  }
};

TEST(OleObjectTest, BuiltinClassesAndByReferenceArguments) {
  setenv("TESSARY_REGISTRY", "/nonexistent/registry.reg", 1);
  RegisterBuiltinClass("Test.Doubler", [] { return std::make_shared<Doubler>(); });
  Variant obj(CreateOleObject("test.doubler"));
  Variant args[] = {Variant(21)};
  EXPECT_TRUE(Invoke(obj, "Twice", args).ToBool());
  EXPECT_EQ(args[0].ToInt(), 42);
  EXPECT_THAT([&] { Invoke(obj, "Thrice", args); },
              ThrowsMessage<OleError>(HasSubstr("Unknown name")));
  EXPECT_THAT([] { CreateOleObject("No.Such"); },
              ThrowsMessage<OleError>(HasSubstr("class not registered")));
  EXPECT_THAT([&] { Invoke(Variant(), "Twice", args); },
              ThrowsMessage<OleError>(HasSubstr("not assigned")));
  unsetenv("TESSARY_REGISTRY");
}

}  // namespace
}  // namespace tessary
