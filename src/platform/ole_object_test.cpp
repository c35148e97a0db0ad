#include "platform/ole_object.h"

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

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

// True while the library file is loaded in this process.
bool Loaded(const char* file) {
  void* handle = dlopen(file, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

TEST(OleObjectTest, AServerLibraryStaysLoadedExactlyAsLongAsItsObjects) {
  namespace fs = std::filesystem;
  const fs::path reg =
      fs::temp_directory_path() / ("ole_test_" + std::to_string(getpid()) + ".reg");
  std::ofstream(reg) << "[HKEY_CLASSES_ROOT\\Test.LibServer]\n\"Library\"=\"" << TEST_OLE_SERVER
                     << "\"\n[HKEY_CLASSES_ROOT\\Test.Unserved]\n\"Library\"=\"" << TEST_OLE_SERVER
                     << "\"\n";
  setenv("TESSARY_REGISTRY", reg.c_str(), 1);
  ASSERT_FALSE(Loaded(TEST_OLE_SERVER));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Variant first(CreateOleObject("Test.LibServer"));
    Variant second(CreateOleObject("Test.LibServer"));
    EXPECT_TRUE(Loaded(TEST_OLE_SERVER));
    EXPECT_EQ(Invoke(first, "Answer").ToInt(), 42);
    first = Variant();
    // One object left: the library stays.
    EXPECT_TRUE(Loaded(TEST_OLE_SERVER));
    EXPECT_EQ(Invoke(second, "Answer").ToInt(), 42);
    // The last object released closes the library, so that nothing of it is left for the
    // unloading of the module to release; the next object loads it again.
    second = Variant();
    EXPECT_FALSE(Loaded(TEST_OLE_SERVER));
  }
  // A library that serves no object of the class is not kept loaded either.
  EXPECT_THAT([] { CreateOleObject("Test.Unserved"); },
              ThrowsMessage<OleError>(HasSubstr("does not serve it")));
  EXPECT_FALSE(Loaded(TEST_OLE_SERVER));
  unsetenv("TESSARY_REGISTRY");
  fs::remove(reg);
}

}  // namespace
}  // namespace tessary
