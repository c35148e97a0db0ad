/*
 * Splits a T-SQL statement into contiguous tokens and builds the public helpers on that list.
 * Lexer::Run calls Next repeatedly. Next classifies the byte at pos_ and moves pos_ past one
 * token, stepping with CharLength so a double-byte character of the code page is never split.
 * PlaceholderNames, PlaceholdersToMarkers and NameValue work only on those tokens. A token's text
 * views the caller's statement and must not outlive it.
 */
#include "dbaccess/sql_lexer.h"

#include <array>

namespace tessary::db {
namespace {

bool IsAsciiLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

class Lexer {
 public:
  Lexer(std::string_view sql, int code_page) : s_(sql), code_page_(code_page) {}

  std::vector<Token> Run() {
    std::vector<Token> out;
    // Each Next call moves pos_ forward by at least one byte, so the loop ends and the tokens,
    // joined in order, give back the whole input.
    while (pos_ < s_.size()) {
      const size_t start = pos_;
      const TokenKind kind = Next();
      out.push_back({kind, s_.substr(start, pos_ - start)});
    }
    return out;
  }

 private:
  // Gives 0 past the end, so look-ahead such as At(pos_ + 1) needs no bounds check.
  unsigned char At(size_t i) const { return i < s_.size() ? static_cast<unsigned char>(s_[i]) : 0; }

  size_t CharLength(size_t i) const { return db::CharLength(s_, i, code_page_); }

  bool IsNameStart(size_t i) const {
    const unsigned char c = At(i);
    // Every byte from 0x80 up starts a name, so text in a non-ASCII code page reads as
    // identifiers.
    return IsAsciiLetter(c) || c == '_' || c == '#' || c >= 0x80;
  }
  bool IsNameChar(size_t i) const {
    const unsigned char c = At(i);
    return IsNameStart(i) || IsDigit(c) || c == '$' || c == '@';
  }

  void SkipName() {
    while (pos_ < s_.size() && IsNameChar(pos_)) pos_ += CharLength(pos_);
  }

  // Moves past the closing delimiter; a doubled delimiter stands for itself.
  void SkipQuoted(char close) {
    // If no closing delimiter follows, the loop runs to the end of the text. Example with ']': for
    // a]]b] the doubled ]] continues and the last ] returns.
    while (pos_ < s_.size()) {
      if (s_[pos_] == close) {
        ++pos_;
        if (pos_ < s_.size() && s_[pos_] == close) {
          ++pos_;
          continue;
        }
        return;
      }
      pos_ += CharLength(pos_);
    }
  }

  TokenKind Next() {
    const unsigned char c = At(pos_);
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
      while (pos_ < s_.size() && (At(pos_) == ' ' || At(pos_) == '\t' || At(pos_) == '\r' ||
                                  At(pos_) == '\n' || At(pos_) == '\f' || At(pos_) == '\v')) {
        ++pos_;
      }
      return TokenKind::kSpace;
    }
    // Steps by character, so a trail byte is never taken for the newline; the newline stays for
    // the next space token.
    if (c == '-' && At(pos_ + 1) == '-') {
      while (pos_ < s_.size() && s_[pos_] != '\n') pos_ += CharLength(pos_);
      return TokenKind::kComment;
    }
    if (c == '/' && At(pos_ + 1) == '*') {
      const size_t end = s_.find("*/", pos_ + 2);
      pos_ = end == std::string_view::npos ? s_.size() : end + 2;
      return TokenKind::kComment;
    }
    if (c == '\'') {
      ++pos_;
      SkipQuoted('\'');
      return TokenKind::kString;
    }
    if ((c == 'N' || c == 'n') && At(pos_ + 1) == '\'') {
      pos_ += 2;
      SkipQuoted('\'');
      return TokenKind::kString;
    }
    if (c == '"') {
      ++pos_;
      SkipQuoted('"');
      return TokenKind::kQuotedName;
    }
    if (c == '[') {
      ++pos_;
      SkipQuoted(']');
      return TokenKind::kQuotedName;
    }
    if (IsDigit(c) || (c == '.' && IsDigit(At(pos_ + 1)))) {
      // A hex number takes no exponent sign: 1e+5 is one token, but 0x1E+5 stops before '+'.
      const bool hex = c == '0' && (At(pos_ + 1) == 'x' || At(pos_ + 1) == 'X');
      ++pos_;
      while (true) {
        const unsigned char d = At(pos_);
        const bool exponent_sign =
            !hex && (d == '+' || d == '-') && (At(pos_ - 1) == 'e' || At(pos_ - 1) == 'E');
        // Letters are absorbed too, so 12abc is one number token.
        if (!IsDigit(d) && !IsAsciiLetter(d) && d != '.' && !exponent_sign) break;
        ++pos_;
      }
      return TokenKind::kNumber;
    }
    if (IsNameStart(pos_)) {
      SkipName();
      return TokenKind::kWord;
    }
    // Tested before the placeholder rule, so x::int yields no placeholder.
    if (c == ':' && At(pos_ + 1) == ':') {
      pos_ += 2;
      return TokenKind::kSymbol;
    }
    // A colon before '@' stays a lone symbol; :1 is a placeholder because digits are name
    // characters.
    if (c == ':' && (IsNameChar(pos_ + 1) && At(pos_ + 1) != '@')) {
      ++pos_;
      SkipName();
      return TokenKind::kPlaceholder;
    }
    if (c == '@') {
      ++pos_;
      if (At(pos_) == '@') ++pos_;
      SkipName();
      return TokenKind::kVariable;
    }
    static constexpr std::array<std::string_view, 7> kPairs = {
        "<>", "<=", ">=", "!=", "!<", "!>", "||"};
    for (std::string_view pair : kPairs) {
      if (s_.substr(pos_, 2) == pair) {
        pos_ += 2;
        return TokenKind::kSymbol;
      }
    }
    pos_ += CharLength(pos_);
    return TokenKind::kSymbol;
  }

  std::string_view s_;
  int code_page_;
  size_t pos_ = 0;
};

}  // namespace

std::string Enclose(std::string_view text, char open, char close) {
  std::string out(1, open);
  for (char c : text) {
    out += c;
    if (c == close) out += close;
  }
  // Example: text a]b with '[' and ']' gives [a]]b].
  return out + close;
}

bool IsDoubleByteCodePage(int code_page) {
  return code_page == 936 || code_page == 950 || code_page == 949 || code_page == 932;
}

size_t CharLength(std::string_view text, size_t i, int code_page) {
  const auto c = static_cast<unsigned char>(text[i]);
  bool lead = IsDoubleByteCodePage(code_page) && c >= 0x81 && c != 0xFF;
  if (lead && code_page == 932) lead = c <= 0x9F || (c >= 0xE0 && c <= 0xFC);
  // A lead byte at the last position has no trail byte and counts as 1. Example in 936: 0x81
  // followed by a byte gives 2; in 932, 0xA0 gives 1.
  return lead && i + 1 < text.size() ? 2 : 1;
}

std::vector<Token> Tokenize(std::string_view sql, int code_page) {
  return Lexer(sql, code_page).Run();
}

std::vector<std::string> PlaceholderNames(std::string_view sql, int code_page) {
  std::vector<std::string> names;
  for (const Token& t : Tokenize(sql, code_page)) {
    // substr(1) drops the leading ':'.
    if (t.kind == TokenKind::kPlaceholder) names.emplace_back(t.text.substr(1));
  }
  return names;
}

std::string PlaceholdersToMarkers(std::string_view sql, int code_page) {
  std::string out;
  out.reserve(sql.size());
  for (const Token& t : Tokenize(sql, code_page)) {
    if (t.kind == TokenKind::kPlaceholder) {
      out += '?';
    } else {
      out += t.text;
    }
  }
  return out;
}

std::string NameValue(const Token& token) {
  const std::string_view t = token.text;
  if (token.kind != TokenKind::kQuotedName || t.empty()) return std::string(t);
  const char close = t.front() == '[' ? ']' : '"';
  const bool terminated = t.size() >= 2 && t.back() == close;
  // An unterminated name loses only its opening delimiter.
  const std::string_view inner = t.substr(1, t.size() - (terminated ? 2 : 1));
  std::string out;
  for (size_t i = 0; i < inner.size(); ++i) {
    out += inner[i];
    if (inner[i] == close && i + 1 < inner.size() && inner[i + 1] == close) ++i;
  }
  return out;
}

}  // namespace tessary::db
