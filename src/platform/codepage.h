#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tessary {

// The system ANSI code page: TESSARY_CODEPAGE (a decimal number) when set, otherwise the
// locale's codeset (GB2312/GBK/GB18030 and UTF-8 -> 936, BIG5/BIG5-HKSCS -> 950, else 437).
// Read once per process.
int SystemCodePage();

// The code page of the locale's codeset that the environment names (LC_ALL, LC_CTYPE, LANG),
// read anew, as SystemCodePage reduces it. The process locale is left as it is.
int CodePageFromLocale();

// The code page of the interface language that the environment's message locale names (the
// first set of LC_ALL, LC_MESSAGES, LANG): Chinese of China or Singapore ("zh", "zh_CN",
// "zh_SG") 936, Chinese of Taiwan, Hong Kong or Macau ("zh_TW", "zh_HK", "zh_MO") 950, any other
// language 437 (English). 0 for "C", "POSIX" (with any codeset) and no locale: they name no
// language, and the interface then follows the system code page as it always has.
int LanguageCodePageFromLocale();
// The same for one locale name ("en_US.UTF-8", "zh_TW.Big5@stroke", "C").
int LanguageCodePage(std::string_view locale_name);

// True when every byte of text is below 0x80: the same text in every supported code page.
bool IsAscii(std::string_view text);

// Conversions between code-page bytes and Unicode. Characters the target cannot hold become
// '?'; malformed input bytes become '?' too. Pure ASCII is passed through unchanged.
std::string Utf8ToCodePage(std::string_view utf8, int code_page);
// The same, adding to replaced the number of characters (and malformed bytes) that became '?'.
std::string Utf8ToCodePage(std::string_view utf8, int code_page, size_t& replaced);
std::string CodePageToUtf8(std::string_view bytes, int code_page);
std::u16string CodePageToUtf16(std::string_view bytes, int code_page);
// A lone half of a surrogate pair becomes '?' and the text goes on with the next unit.
std::string Utf16ToUtf8(std::u16string_view text);
// The same from little-endian bytes (a trailing odd byte is ignored).
std::string Utf16LeToUtf8(std::string_view bytes);

// A UTF-8 text of our sources in the system code page: the form every internal text has.
std::string Ansi(std::string_view utf8);
// An internal text as UTF-8, for the terminal, the file system and JSON.
std::string ToUtf8(std::string_view ansi);

// iconv name of a code page ("CP936", "BIG5", "CP437", "UTF-8", ...).
std::string IconvName(int code_page);

}  // namespace tessary
