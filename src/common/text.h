#pragma once

#include <string>
#include <string_view>

namespace tessary {

// Text helpers shared by the whole system. Texts are bytes in the system code page. Case
// rules touch ASCII letters only; under the double-byte code pages (936, 950) the second
// byte of a double-byte character is never folded, so Chinese texts are never altered or
// confused with one another.

// Removes blanks and control characters (bytes up to 32, platform/ascii.h's IsBlankByte) from
// both ends / one end.
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);

std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);

// Equality and ordering without regard to the case of ASCII letters.
bool SameText(std::string_view a, std::string_view b);
// Negative, zero or positive as a sorts before, with or after b.
int CompareText(std::string_view a, std::string_view b);
// Ordering for maps and sets keyed by text without case.
struct TextLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return CompareText(a, b) < 0; }
};

// The text in single quotes with each single quote inside it doubled: O'Neil -> 'O''Neil'.
std::string QuotedStr(std::string_view s);

// Separator searches below are exact and case-sensitive; an empty separator never occurs.

// Returns the part of text before the first separator and leaves in text what follows it.
// Without a separator the whole text is returned and text becomes empty.
std::string CutFirst(std::string& text, std::string_view separator);

// Field number field (from 1) of text split at every separator; empty fields count. Empty
// when field is below 1 or beyond the last field.
std::string GetField(std::string_view text, std::string_view separator, int field);

// 0 for an empty text, otherwise one more than the number of separators.
int CountFields(std::string_view text, std::string_view separator);

// Replaces every occurrence of search by replacement, looking again from the start of the
// text after each replacement (so occurrences formed by a replacement and its neighbours are
// replaced as well). Nothing changes when search and replacement are equal without case.
// A replacement that contains search is inserted once per original occurrence. With trim,
// blanks and control characters are removed from both ends of the result.
std::string ReplaceAll(std::string_view text, std::string_view search, std::string_view replacement,
                       bool trim);

// The text as HTML: & < > as entities, and with quotes also " and ' (for attribute values).
// None of these bytes is the second byte of a double-byte character, so any code page is safe.
std::string EscapeHtml(std::string_view text, bool quotes);

}  // namespace tessary
