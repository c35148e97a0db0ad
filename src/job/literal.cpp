// Literal statements for the batch log.

#include "job/literal.h"

#include <algorithm>

#include "common/text.h"

namespace tessary {
namespace {

// A ':' starts a placeholder only when one of these ASCII characters follows it, and the name goes
// on for as long as they do.
bool IsNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

std::string LiteralValue(const Variant& value, bool numeric) {
  std::string out;
  AppendLiteral(out, value, numeric);
  return out;
}

// The numeric flag alone decides quoting: the text "7" marked numeric is written bare as 7, and an
// empty Variant marked numeric writes nothing.
void AppendLiteral(std::string& out, const Variant& value, bool numeric) {
  if (numeric) {
    value.AppendText(out);
    return;
  }
  // Texts are read in place; only other values need their text made.
  std::string converted;
  if (!value.IsText()) converted = value.ToText();
  const std::string& text = value.IsText() ? value.Text() : converted;
  out += '\'';
  // Each pass copies the text up to and including the next quote and then adds a second quote, so
  // "O'K" becomes 'O''K'.
  for (size_t start = 0;;) {
    const size_t quote = text.find('\'', start);
    if (quote == std::string::npos) {
      out.append(text, start);
      break;
    }
    out.append(text, start, quote + 1 - start);
    out += '\'';
    start = quote + 1;
  }
  out += '\'';
}

std::string LiteralStatement(std::string_view statement, const Variant& values,
                             std::initializer_list<std::string_view> numeric_names) {
  std::string out;
  out.reserve(statement.size() * 2);
  int index = values.LowBound();
  const int high = values.HighBound();
  size_t copied = 0;  // statement[copied, i) is still to be written
  // Text is copied only in runs from copied to i. A "$$" is skipped over, which drops it. A lone
  // '$' stays. A ':' is kept as it is when no name character follows it or no values are left.
  for (size_t i = 0; i < statement.size();) {
    if (statement[i] != '$' && statement[i] != ':') {
      ++i;
      continue;
    }
    if (statement.compare(i, 2, "$$") == 0) {
      out.append(statement, copied, i - copied);
      i += 2;
      copied = i;
      continue;
    }
    if (statement[i] == ':' && i + 1 < statement.size() && IsNameChar(statement[i + 1]) &&
        index <= high) {
      out.append(statement, copied, i - copied);
      size_t end = i + 1;
      while (end < statement.size() && IsNameChar(statement[end])) ++end;
      const std::string_view name = statement.substr(i + 1, end - i - 1);
      const bool numeric =
          std::find(numeric_names.begin(), numeric_names.end(), name) != numeric_names.end();
      // i then jumps past the name in statement, so the value just written is never scanned again
      // for markers or placeholders.
      AppendLiteral(out, values[index++], numeric);
      i = end;
      copied = i;
      continue;
    }
    ++i;
  }
  out.append(statement, copied);
  // Spaces left over from either end of the statement are removed.
  return Trim(out);
}

}  // namespace tessary
