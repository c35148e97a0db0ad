#pragma once

// The interface of Vllanguage.so, the conversion library that the code-page converter loads by
// name at run time: texts in the process's narrow encoding are converted between GB (code page
// 936) and Big5 (code page 950), simplified characters to traditional ones and back.

#include <cstddef>

extern "C" {

// A text the library hands back: size bytes at data followed by a NUL byte, allocated with
// malloc. The receiver releases data with free(); an empty text may have no data.
struct VlText {
  char* data;
  size_t size;
};

// "GBtoBIG5" takes size bytes of GB text and "BIG5toGB" size bytes of Big5 text; each replaces
// *result (releasing what it held) by the text converted to the other code page. They never
// fail: a byte that is not valid in the source code page and a character that the target code
// page cannot hold each become "?", and the rest of the text is converted.
using VlConvertProc = void(const char* source, size_t size, VlText* result);

// "GetBIG5Data", "GetGBData" and "SaveOrder": exported for callers that look them up; they do
// nothing.
using VlNoOpProc = void();
}

namespace tessary {
inline constexpr const char* kVllanguageLibrary = "Vllanguage.so";
}  // namespace tessary
