#include "platform/codepage.h"

#include <iconv.h>
#include <langinfo.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/exception.h"

namespace tessary {
namespace {

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// One iconv descriptor; iconv_t has its own release rule, hence the class.
class Iconv {
 public:
  Iconv(const std::string& to, const std::string& from)
      : cd_(iconv_open(to.c_str(), from.c_str())), utf8_source_(from == "UTF-8") {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      throw Exception("no converter from " + from + " to " + to);
    }
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  ~Iconv() { iconv_close(cd_); }

  // Converts all of in; a byte or character that cannot be converted becomes replacement.
  std::string Convert(std::string_view in, std::string_view replacement) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    std::string out;
    out.resize(in.size() * 4 + 16);
    char* src = const_cast<char*>(in.data());
    size_t src_left = in.size();
    char* dst = out.data();
    size_t dst_left = out.size();
    while (src_left > 0) {
      if (iconv(cd_, &src, &src_left, &dst, &dst_left) != static_cast<size_t>(-1)) break;
      if (errno == E2BIG) {
        const size_t used = out.size() - dst_left;
        out.resize(out.size() * 2);
        dst = out.data() + used;
        dst_left = out.size() - used;
        continue;
      }
      // EILSEQ or EINVAL: skip one input character and write the replacement.
      const size_t used = out.size() - dst_left;
      out.resize(used);
      out += replacement;
      out.resize(out.size() + src_left * 4 + 16);
      dst = out.data() + used + replacement.size();
      dst_left = out.size() - used - replacement.size();
      const size_t skip = std::min(src_left, utf8_source_ ? Utf8Length(*src) : 1);
      src += skip;
      src_left -= skip;
    }
    iconv(cd_, nullptr, nullptr, &dst, &dst_left);
    out.resize(out.size() - dst_left);
    return out;
  }

 private:
  // Length of the UTF-8 sequence a lead byte starts (1 for a stray byte).
  static size_t Utf8Length(char lead) {
    const auto c = static_cast<unsigned char>(lead);
    if (c >= 0xF0 && c < 0xF8) return 4;
    if (c >= 0xE0) return c < 0xF0 ? 3 : 1;
    if (c >= 0xC0) return 2;
    return 1;
  }

  iconv_t cd_;
  bool utf8_source_;
};

std::string Convert(std::string_view in, const std::string& to, const std::string& from,
                    std::string_view replacement) {
  // Converters are reused; the sqlite engine converts every bound and fetched text.
  thread_local std::map<std::pair<std::string, std::string>, std::unique_ptr<Iconv>> cache;
  auto& slot = cache[{to, from}];
  if (!slot) slot = std::make_unique<Iconv>(to, from);
  return slot->Convert(in, replacement);
}

// The converter between UTF-8 and a code page, found without building the iconv names: the
// sqlite engine converts every bound and fetched text that is not ASCII.
Iconv& CodePageConverter(int code_page, bool to_code_page) {
  thread_local std::map<std::pair<int, bool>, std::unique_ptr<Iconv>> cache;
  auto& slot = cache[{code_page, to_code_page}];
  if (!slot) {
    const std::string name = IconvName(code_page);
    slot = to_code_page ? std::make_unique<Iconv>(name, "UTF-8")
                        : std::make_unique<Iconv>("UTF-8", name);
  }
  return *slot;
}

int CodePageFromLocale() {
  std::setlocale(LC_CTYPE, "");
  const std::string codeset = Upper(nl_langinfo(CODESET));
  std::setlocale(LC_CTYPE, "C");
  if (codeset.starts_with("GB")) return 936;
  if (codeset.starts_with("BIG5")) return 950;
  if (codeset == "UTF-8" || codeset == "UTF8") return 936;
  return 437;
}

}  // namespace

int SystemCodePage() {
  static const int kCodePage = [] {
    if (const char* env = std::getenv("TESSARY_CODEPAGE"); env != nullptr && *env != '\0') {
      char* end = nullptr;
      const long v = std::strtol(env, &end, 10);
      if (end != nullptr && *end == '\0' && v > 0) return static_cast<int>(v);
    }
    return CodePageFromLocale();
  }();
  return kCodePage;
}

std::string IconvName(int code_page) {
  switch (code_page) {
    case 936: return "CP936";
    case 950: return "BIG5";
    case 65001: return "UTF-8";
    case 54936: return "GB18030";
    default: return "CP" + std::to_string(code_page);
  }
}

bool IsAscii(std::string_view text) {
  // Eight bytes at a time: fetched texts are converted one by one, and nearly all are ASCII.
  constexpr uint64_t kHighBits = 0x8080808080808080ULL;
  const char* p = text.data();
  size_t left = text.size();
  for (; left >= sizeof(uint64_t); p += sizeof(uint64_t), left -= sizeof(uint64_t)) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if ((word & kHighBits) != 0) return false;
  }
  for (; left > 0; ++p, --left) {
    if (static_cast<unsigned char>(*p) >= 0x80) return false;
  }
  return true;
}

std::string Utf8ToCodePage(std::string_view utf8, int code_page) {
  if (IsAscii(utf8) || code_page == 65001) return std::string(utf8);
  return CodePageConverter(code_page, true).Convert(utf8, "?");
}

std::string CodePageToUtf8(std::string_view bytes, int code_page) {
  if (IsAscii(bytes) || code_page == 65001) return std::string(bytes);
  return CodePageConverter(code_page, false).Convert(bytes, "?");
}

std::u16string CodePageToUtf16(std::string_view bytes, int code_page) {
  const std::string raw = Convert(bytes, "UTF-16LE", IconvName(code_page), std::string_view("?\0", 2));
  std::u16string out(raw.size() / 2, u'\0');
  for (size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<char16_t>(static_cast<unsigned char>(raw[2 * i]) |
                                   (static_cast<unsigned char>(raw[2 * i + 1]) << 8));
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string raw(text.size() * 2, '\0');
  for (size_t i = 0; i < text.size(); ++i) {
    raw[2 * i] = static_cast<char>(text[i] & 0xFF);
    raw[2 * i + 1] = static_cast<char>(text[i] >> 8);
  }
  return Convert(raw, "UTF-8", "UTF-16LE", "?");
}

std::string Ansi(std::string_view utf8) { return Utf8ToCodePage(utf8, SystemCodePage()); }
std::string ToUtf8(std::string_view ansi) { return CodePageToUtf8(ansi, SystemCodePage()); }

}  // namespace tessary
