// Code-page conversions of texts from outside: UTF-8 into the code pages, code-page bytes and
// UTF-16 into Unicode.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/codepage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const int code_page : {936, 950, 437}) {
    size_t replaced = 0;
    const std::string bytes = tessary::Utf8ToCodePage(text, code_page, replaced);
    // ASCII passes unchanged.
    if (tessary::IsAscii(text) && (bytes != text || replaced != 0)) __builtin_trap();
    tessary::CodePageToUtf8(text, code_page);
    tessary::CodePageToUtf16(text, code_page);
  }
  const std::string utf8 = tessary::Utf16LeToUtf8(text);
  // Each UTF-16 unit becomes one to four bytes, never more.
  if (utf8.size() > size / 2 * 3) __builtin_trap();
  return 0;
}
