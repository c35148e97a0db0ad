#include "platform/codepage.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/ascii.h"
#include "platform/exception.h"

namespace tessary {
namespace {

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

  // Converts all of in, or nullopt when any of it cannot be converted.
  std::optional<std::string> ConvertExactly(std::string_view in) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char buffer[16];
    char* src = const_cast<char*>(in.data());
    size_t src_left = in.size();
    char* dst = buffer;
    size_t dst_left = sizeof buffer;
    if (iconv(cd_, &src, &src_left, &dst, &dst_left) == static_cast<size_t>(-1) ||
        iconv(cd_, nullptr, nullptr, &dst, &dst_left) == static_cast<size_t>(-1)) {
      return std::nullopt;
    }
    return std::string(buffer, sizeof buffer - dst_left);
  }

  // Converts all of in; a byte or character that cannot be converted becomes replacement, and
  // is counted in replaced when given.
  std::string Convert(std::string_view in, std::string_view replacement,
                      size_t* replaced = nullptr) {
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
      // EILSEQ or EINVAL: skip one input character and write the replacement. The buffer grows
      // only when it lacks room, so a text full of such characters is not copied over and
      // over.
      const size_t used = out.size() - dst_left;
      const size_t needed = used + replacement.size() + src_left * 4 + 16;
      if (out.size() < needed) out.resize(std::max(needed, out.size() * 2));
      std::memcpy(out.data() + used, replacement.data(), replacement.size());
      if (replaced != nullptr) ++*replaced;
      dst = out.data() + used + replacement.size();
      dst_left = out.size() - used - replacement.size();
      const size_t skip = utf8_source_ ? Utf8Skip(src, src_left) : 1;
      src += skip;
      src_left -= skip;
    }
    iconv(cd_, nullptr, nullptr, &dst, &dst_left);
    out.resize(out.size() - dst_left);
    return out;
  }

 private:
  // The bytes to pass over at a UTF-8 sequence iconv refused: the lead byte and the
  // continuation bytes that follow it, up to the length the lead byte announces (1 for a stray
  // byte). A character the target cannot hold is passed over whole; a malformed sequence gets
  // one replacement and the character after it is read again.
  static size_t Utf8Skip(const char* p, size_t left) {
    const auto lead = static_cast<unsigned char>(p[0]);
    const size_t length = lead >= 0xF0   ? (lead < 0xF8 ? 4 : 1)
                          : lead >= 0xE0 ? 3
                          : lead >= 0xC0 ? 2
                                         : 1;
    size_t taken = 1;
    while (taken < length && taken < left &&
           (static_cast<unsigned char>(p[taken]) & 0xC0) == 0x80) {
      ++taken;
    }
    return taken;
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

// UTF-8 into a double-byte code page (936, 950) character by character: iconv gives each
// character's bytes once, and later texts reuse them. Fetched texts repeat the same few
// thousand characters, and iconv's cost per call is far above that of the table.
class Utf8ToDoubleByte {
 public:
  explicit Utf8ToDoubleByte(int code_page)
      : iconv_(CodePageConverter(code_page, true)), table_(0x10000, 0) {}

  // The text in the code page, or nullopt for a text the table does not serve (malformed
  // UTF-8, characters beyond U+FFFF): iconv converts those whole, with its own replacements.
  // Characters the code page cannot hold are counted in replaced.
  std::optional<std::string> Convert(std::string_view utf8, size_t& replaced) {
    std::string out;
    out.reserve(utf8.size());
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* const end = p + utf8.size();
    while (p < end) {
      if (*p < 0x80) {
        out += static_cast<char>(*p++);
        continue;
      }
      const std::optional<size_t> length = SequenceLength(p, end);
      if (!length) return std::nullopt;
      const uint32_t code = *length == 2
                                ? ((p[0] & 0x1Fu) << 6) | (p[1] & 0x3Fu)
                                : ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
      uint32_t& entry = table_[code];
      if (entry == 0) entry = Lookup(std::string_view(reinterpret_cast<const char*>(p), *length));
      if (entry == kNotHeld) return std::nullopt;
      if (entry == kUnmappable) {
        out += '?';  // what the whole conversion writes for it
        ++replaced;
      } else {
        const size_t bytes = entry >> 16;
        out += static_cast<char>(entry & 0xFF);
        if (bytes == 2) out += static_cast<char>((entry >> 8) & 0xFF);
      }
      p += *length;
    }
    return out;
  }

 private:
  // Table entries: 0 not looked up yet; else the byte count in bits 16 and up and the bytes
  // (first in the low byte), or one of the markers below.
  static constexpr uint32_t kUnmappable = 0xFFFFFFFF;
  static constexpr uint32_t kNotHeld = 0xFFFFFFFE;

  // Length of the well-formed two- or three-byte sequence at p (no overlong forms, no
  // surrogates), or nullopt.
  static std::optional<size_t> SequenceLength(const unsigned char* p, const unsigned char* end) {
    const auto continuation = [](unsigned char c) { return (c & 0xC0) == 0x80; };
    if (p[0] >= 0xC2 && p[0] <= 0xDF) {
      if (end - p >= 2 && continuation(p[1])) return 2;
      return std::nullopt;
    }
    if (p[0] >= 0xE0 && p[0] <= 0xEF && end - p >= 3 && continuation(p[1]) && continuation(p[2])) {
      if (p[0] == 0xE0 && p[1] < 0xA0) return std::nullopt;  // overlong
      if (p[0] == 0xED && p[1] > 0x9F) return std::nullopt;  // surrogate
      return 3;
    }
    return std::nullopt;
  }

  uint32_t Lookup(std::string_view character) {
    const std::optional<std::string> bytes = iconv_.ConvertExactly(character);
    if (!bytes || bytes->empty()) return kUnmappable;
    if (bytes->size() > 2) return kNotHeld;
    uint32_t entry = static_cast<uint32_t>(bytes->size()) << 16;
    entry |= static_cast<unsigned char>((*bytes)[0]);
    if (bytes->size() == 2)
      entry |= static_cast<uint32_t>(static_cast<unsigned char>((*bytes)[1])) << 8;
    return entry;
  }

  Iconv& iconv_;
  std::vector<uint32_t> table_;  // by code point U+0000..U+FFFF
};

// The table of a double-byte code page, or null for the other code pages.
Utf8ToDoubleByte* DoubleByteTable(int code_page) {
  if (code_page != 936 && code_page != 950) return nullptr;
  thread_local std::map<int, std::unique_ptr<Utf8ToDoubleByte>> tables;
  auto& slot = tables[code_page];
  if (!slot) slot = std::make_unique<Utf8ToDoubleByte>(code_page);
  return slot.get();
}

}  // namespace

int CodePageFromLocale() {
  // A locale object of its own: the process locale belongs to the host that loaded us.
  const locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) return 437;
  const std::string codeset = UpperAscii(nl_langinfo_l(CODESET, locale));
  freelocale(locale);
  if (codeset.starts_with("GB")) return 936;
  if (codeset.starts_with("BIG5")) return 950;
  if (codeset == "UTF-8" || codeset == "UTF8") return 936;
  return 437;
}

int LanguageCodePage(std::string_view name) {
  const size_t end = name.find_first_of(".@");
  const std::string_view lang_region = name.substr(0, end);
  if (lang_region.empty() || lang_region == "C" || lang_region == "POSIX") return 0;
  const size_t cut = lang_region.find_first_of("_-");
  const std::string language = UpperAscii(lang_region.substr(0, cut));
  if (language != "ZH") return 437;
  const std::string region =
      cut == std::string_view::npos ? std::string() : UpperAscii(lang_region.substr(cut + 1));
  return region == "TW" || region == "HK" || region == "MO" ? 950 : 936;
}

int LanguageCodePageFromLocale() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return LanguageCodePage(value);
  }
  return 0;
}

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
    case 936:
      return "CP936";
    case 950:
      return "BIG5";
    case 65001:
      return "UTF-8";
    case 54936:
      return "GB18030";
    default:
      return "CP" + std::to_string(code_page);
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
  size_t replaced = 0;
  return Utf8ToCodePage(utf8, code_page, replaced);
}

std::string Utf8ToCodePage(std::string_view utf8, int code_page, size_t& replaced) {
  if (IsAscii(utf8) || code_page == 65001) return std::string(utf8);
  if (Utf8ToDoubleByte* table = DoubleByteTable(code_page)) {
    size_t in_table = 0;
    if (std::optional<std::string> out = table->Convert(utf8, in_table)) {
      replaced += in_table;
      return *std::move(out);
    }
  }
  return CodePageConverter(code_page, true).Convert(utf8, "?", &replaced);
}

std::string CodePageToUtf8(std::string_view bytes, int code_page) {
  if (IsAscii(bytes) || code_page == 65001) return std::string(bytes);
  return CodePageConverter(code_page, false).Convert(bytes, "?");
}

std::u16string CodePageToUtf16(std::string_view bytes, int code_page) {
  const std::string raw =
      Convert(bytes, "UTF-16LE", IconvName(code_page), std::string_view("?\0", 2));
  std::u16string out(raw.size() / 2, u'\0');
  for (size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<char16_t>(static_cast<unsigned char>(raw[2 * i]) |
                                   (static_cast<unsigned char>(raw[2 * i + 1]) << 8));
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto put = [&out](uint32_t c) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  };
  const auto high = [](char16_t u) { return u >= 0xD800 && u <= 0xDBFF; };
  const auto low = [](char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; };
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (high(u) && i + 1 < text.size() && low(text[i + 1])) {
      put(0x10000 + ((static_cast<uint32_t>(u) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (high(u) || low(u)) {
      out += '?';  // half of a pair: one unit, and the next one starts a character again
    } else {
      put(u);
    }
  }
  return out;
}

std::string Utf16LeToUtf8(std::string_view bytes) {
  std::u16string text(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i) {
    text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                    (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  }
  return Utf16ToUtf8(text);
}

std::string Ansi(std::string_view utf8) { return Utf8ToCodePage(utf8, SystemCodePage()); }
std::string ToUtf8(std::string_view ansi) { return CodePageToUtf8(ansi, SystemCodePage()); }

}  // namespace tessary
