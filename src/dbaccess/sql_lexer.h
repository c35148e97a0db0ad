#pragma once

// Tokens of a T-SQL statement as the system writes it: the placeholder finder of the queries and
// the dialect rewriter both work on these, never on the raw text, so string literals, quoted
// names and comments are never mistaken for code.

#include <string>
#include <string_view>
#include <vector>

namespace tessary::db {

enum class TokenKind {
  kSpace,        // blanks and line ends
  kComment,      // "-- ..." up to the line end, "/* ... */"
  kString,       // '...' with '' inside, also N'...'
  kQuotedName,   // "..." or [...]
  kWord,         // identifier or keyword
  kNumber,       // 12, 1.5, .5, 1e3, 0x1F
  kPlaceholder,  // ":name"
  kVariable,     // "@name", "@@name"
  kSymbol,       // one character, or one of "::", "<>", "<=", ">=", "!=", "!<", "!>", "||"
};

struct Token {
  TokenKind kind;
  std::string_view text;  // a view into the tokenized statement
};

// Splits a statement held in the given code page into tokens that cover all of it. With a
// double-byte code page (936, 950, 949, 932) a lead byte keeps its trail byte, so a trail byte
// that looks like ']' or '\' never ends a name. An unterminated literal, quoted name or block
// comment runs to the end of the text.
std::vector<Token> Tokenize(std::string_view sql, int code_page);

// Names of the ":name" placeholders in order of appearance, one entry per occurrence.
std::vector<std::string> PlaceholderNames(std::string_view sql, int code_page);

// The statement with every placeholder replaced by the ODBC marker "?", all else as written.
std::string PlaceholdersToMarkers(std::string_view sql, int code_page);

// The name a word or quoted-name token stands for: [a]]b] gives a]b, "a""b" gives a"b.
std::string NameValue(const Token& token);

// The reverse: text between open and close with every close inside doubled ("a\"b" -> "a""b").
std::string Enclose(std::string_view text, char open, char close);

// True for the double-byte code pages whose lead bytes take the next byte with them.
bool IsDoubleByteCodePage(int code_page);

// Length in bytes of the character at text[i] in the code page: 2 for a lead byte of a
// double-byte code page that has its trail byte, else 1.
size_t CharLength(std::string_view text, size_t i, int code_page);

}  // namespace tessary::db
