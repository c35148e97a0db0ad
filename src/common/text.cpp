/*
 * Byte-level text helpers: trimming, ASCII case folding, case-blind comparison, quoting, splitting
 * at separators, replacement and HTML escaping. Case folding goes through ForEachSingleByte, which
 * asks for the system code page on each call. Under 936 or 950 it steps over the trail byte of
 * each double-byte character, so UpperAscii and LowerAscii are never applied to a trail byte.
 * CompareText and SameText compare upper-cased copies. Every separator search goes through Find,
 * which treats an empty separator as never found.
 */
#include "common/text.h"

#include <algorithm>
#include <utility>

#include "platform/ascii.h"
#include "platform/codepage.h"

namespace tessary {
namespace {

bool DoubleByteCodePage() {
  const int cp = SystemCodePage();
  // Only under these two code pages does IsLeadByte matter; under any other code page every byte
  // is folded.
  return cp == 936 || cp == 950;
}

bool IsLeadByte(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b >= 0x81 && b <= 0xFE;
}

// Calls fold(i) for every byte position that may be case-folded, skipping the trail byte of
// each double-byte character.
template <class F>
void ForEachSingleByte(std::string_view s, F fold) {
  const bool dbcs = DoubleByteCodePage();
  for (size_t i = 0; i < s.size(); ++i) {
    // A lead byte in the last position has no trail byte, so it is passed to fold like any other
    // byte.
    if (dbcs && IsLeadByte(s[i]) && i + 1 < s.size()) {
      ++i;
      continue;
    }
    fold(i);
  }
}

size_t Find(std::string_view text, std::string_view separator, size_t from = 0) {
  // Without this guard, std::string_view::find would report an empty separator at position from,
  // and the splitting helpers would cut there.
  return separator.empty() ? std::string_view::npos : text.find(separator, from);
}

}  // namespace

std::string Trim(std::string_view s) { return std::string(TrimBlanks(s)); }

std::string TrimLeft(std::string_view s) {
  while (!s.empty() && IsBlankByte(s.front())) s.remove_prefix(1);
  return std::string(s);
}

std::string TrimRight(std::string_view s) { return std::string(TrimBlanksRight(s)); }

std::string UpperCase(std::string_view s) {
  std::string out(s);
  ForEachSingleByte(out, [&](size_t i) { out[i] = UpperAscii(out[i]); });
  return out;
}

std::string LowerCase(std::string_view s) {
  std::string out(s);
  ForEachSingleByte(out, [&](size_t i) { out[i] = LowerAscii(out[i]); });
  return out;
}

int CompareText(std::string_view a, std::string_view b) {
  const std::string ua = UpperCase(a);
  const std::string ub = UpperCase(b);
  // Maps the result of compare to exactly -1, 0 or 1: "abc" and "ABD" become "ABC" and "ABD",
  // which gives -1.
  return ua.compare(ub) < 0 ? -1 : ua == ub ? 0 : 1;
}

bool SameText(std::string_view a, std::string_view b) {
  // Folding never changes the length, so texts of different sizes cannot match, and the size test
  // spares building two upper-cased copies.
  return a.size() == b.size() && CompareText(a, b) == 0;
}

std::string QuotedStr(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

std::string CutFirst(std::string& text, std::string_view separator) {
  const size_t pos = Find(text, separator);
  // With no separator, exchange hands back the whole text and leaves text empty.
  if (pos == std::string::npos) return std::exchange(text, std::string());
  std::string head = text.substr(0, pos);
  // The separator is dropped along with the head, so "A01##2026##x" leaves "2026##x".
  text.erase(0, pos + separator.size());
  return head;
}

std::string GetField(std::string_view text, std::string_view separator, int field) {
  if (field < 1) return {};
  size_t start = 0;
  for (int n = 1; n < field; ++n) {
    const size_t pos = Find(text, separator, start);
    if (pos == std::string_view::npos) return {};
    // Each pass skips one field and its separator; for "A,B,,D" and field 4, start goes 2, 4, 5.
    start = pos + separator.size();
  }
  const size_t end = Find(text, separator, start);
  // In the last field end is npos, which substr takes as "up to the end".
  return std::string(text.substr(start, end == std::string_view::npos ? end : end - start));
}

int CountFields(std::string_view text, std::string_view separator) {
  // A non-empty text without any separator counts as one field.
  if (text.empty()) return 0;
  int count = 1;
  for (size_t pos = Find(text, separator); pos != std::string_view::npos;
       pos = Find(text, separator, pos + separator.size())) {
    ++count;
  }
  return count;
}

std::string ReplaceAll(std::string_view text, std::string_view search, std::string_view replacement,
                       bool trim) {
  // The input comes back untouched, and it is not trimmed even when trim is set.
  if (SameText(search, replacement)) return std::string(text);
  std::string out(text);
  // Looking again from the very start after each replacement would never end when the
  // replacement holds the searched text; then the search resumes after the replacement.
  const bool rescan = replacement.find(search) == std::string_view::npos;
  size_t from = 0;
  for (size_t pos = Find(out, search); pos != std::string::npos; pos = Find(out, search, from)) {
    out.replace(pos, search.size(), replacement);
    // Everything before pos held no occurrence, so a new one can start at the earliest
    // search.size() - 1 bytes before it: searching from there equals searching from the start.
    from = rescan ? pos - std::min(pos, search.size() - 1) : pos + replacement.size();
  }
  return trim ? Trim(out) : out;
}

std::string EscapeHtml(std::string_view text, bool quotes) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += quotes ? "&quot;" : "\"";
        break;
      case '\'':
        out += quotes ? "&#39;" : "'";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace tessary
