// Vllanguage.so: GB <-> Big5 through OpenCC (simplified <-> traditional characters, Taiwan
// forms, which Big5 holds) between two code-page conversions through iconv.

#include "libs/vllanguage/vllanguage.h"

#include <SimpleConverter.hpp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "platform/codepage.h"

namespace tessary {
namespace {

constexpr int kGb = 936;
constexpr int kBig5 = 950;

// OpenCC builds a converter from its dictionaries, which takes far longer than converting a
// text: each direction is built once per process, on first use.
std::unique_ptr<const opencc::SimpleConverter> LoadConverter(const char* config) {
  try {
    return std::make_unique<const opencc::SimpleConverter>(config);
  } catch (const std::exception& e) {
    std::fprintf(stderr,
                 "Vllanguage.so: cannot load the OpenCC conversion %s (%s); texts are converted "
                 "between the code pages only, their characters are left as they are\n",
                 config, e.what());
    return nullptr;
  }
}

const opencc::SimpleConverter* ToTraditional() {
  static const auto converter = LoadConverter("s2tw.json");
  return converter.get();
}

const opencc::SimpleConverter* ToSimplified() {
  static const auto converter = LoadConverter("tw2s.json");
  return converter.get();
}

// OpenCC stops at a zero byte: the text is converted between them, and they pass through.
std::string ConvertCharacters(const opencc::SimpleConverter& characters, std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  while (true) {
    const size_t zero = utf8.find('\0');
    const std::string_view part = utf8.substr(0, zero);
    if (IsAscii(part)) {
      out += part;
    } else {
      out += characters.Convert(part.data(), part.size());
    }
    if (zero == std::string_view::npos) return out;
    out += '\0';
    utf8.remove_prefix(zero + 1);
  }
}

std::string Convert(std::string_view source, int from, int to,
                    const opencc::SimpleConverter* characters) {
  std::string utf8 = CodePageToUtf8(source, from);
  if (characters != nullptr && !IsAscii(utf8)) utf8 = ConvertCharacters(*characters, utf8);
  return Utf8ToCodePage(utf8, to);
}

void Assign(VlText* result, std::string_view text) {
  std::free(result->data);
  result->data = nullptr;
  result->size = 0;
  auto* data = static_cast<char*>(std::malloc(text.size() + 1));
  if (data == nullptr) return;
  std::memcpy(data, text.data(), text.size());
  data[text.size()] = '\0';
  result->data = data;
  result->size = text.size();
}

void ConvertInto(const char* source, size_t size, VlText* result, int from, int to,
                 const opencc::SimpleConverter* (*characters)()) {
  if (result == nullptr) return;
  const std::string_view text =
      source == nullptr ? std::string_view() : std::string_view(source, size);
  try {
    Assign(result, Convert(text, from, to, characters()));
  } catch (const std::exception&) {
    // Out of memory: nothing is converted.
    Assign(result, {});
  }
}

}  // namespace
}  // namespace tessary

extern "C" {

__attribute__((visibility("default"))) void GBtoBIG5(const char* source, size_t size,
                                                     VlText* result) {
  tessary::ConvertInto(source, size, result, tessary::kGb, tessary::kBig5, tessary::ToTraditional);
}

__attribute__((visibility("default"))) void BIG5toGB(const char* source, size_t size,
                                                     VlText* result) {
  tessary::ConvertInto(source, size, result, tessary::kBig5, tessary::kGb, tessary::ToSimplified);
}

__attribute__((visibility("default"))) void GetBIG5Data() {}
__attribute__((visibility("default"))) void GetGBData() {}
__attribute__((visibility("default"))) void SaveOrder() {}
}
