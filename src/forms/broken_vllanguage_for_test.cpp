// A conversion library with one entry point only, for the tests of the converter's load errors.

#include <cstddef>

extern "C" __attribute__((visibility("default"))) void GBtoBIG5(const char*, size_t, void*) {}
