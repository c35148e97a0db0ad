#pragma once

// The rewriter's view of a statement, shared by its files only (rewriter.cpp reads tokens into
// units; expressions.cpp and statements.cpp rewrite them).

#include <algorithm>
#include <functional>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dbaccess/rewrite/rules.h"
#include "platform/ascii.h"

namespace tessary::db::rewrite {

enum class UnitKind { kKeyword, kName, kString, kNumber, kGroup, kCall, kCase, kSymbol, kOther };

// A value with what is known of its type. An ISO date is a text 'YYYY-MM-DD HH:MM:SS.SSS',
// which SQLite's date functions read.
struct Typed {
  ValueType type = ValueType::kUnknown;
  bool iso_date = false;
};

struct Arg {
  std::string text;
  Typed typed;
};

// One token or one parenthesised group of the statement at a nesting level, already rewritten.
struct Unit {
  std::string lead;  // blanks and comments written before it
  std::string text;
  UnitKind kind = UnitKind::kOther;
  std::string upper;                  // keyword or one-part name in upper case; symbol as written
  bool one_part = false;              // a name of one part: a candidate function name or alias
  Typed typed;                        // for a name: found in the catalog when asked (see TypeOf)
  std::vector<std::string> parts;     // kName: the values of its parts
  std::string inner;                  // kGroup: the text between the parentheses
  std::vector<Arg> args;              // kGroup: inner split at its top-level commas
  std::string cast_value, cast_type;  // kGroup: inner split at its last top-level AS
  bool values_row = false;            // kGroup: a row of a VALUES list
  bool computed = false;  // a function's result, a CASE or an expression the rewriter wrote
};

// What every step of the rewriting needs: the dialect's rules and the statement's code page.
struct Context {
  const RewriteRules& rules;
  int code_page;
  std::string engine() const { return std::string(rules.EngineName()); }
  [[noreturn]] void Refuse(std::string_view construct, std::string_view why) const {
    db::Refuse(rules.EngineName(), construct, why);
  }
};

// The type of a unit, a column looked up in the catalog.
using TypeSource = std::function<Typed(const Unit&)>;

// Words that are never operands, names of functions or aliases.
inline constexpr std::string_view kKeywords[] = {
    "SELECT", "FROM",   "WHERE",  "AND",    "OR",        "NOT",      "ON",      "AS",
    "JOIN",   "LEFT",   "RIGHT",  "INNER",  "OUTER",     "FULL",     "CROSS",   "GROUP",
    "ORDER",  "BY",     "HAVING", "UNION",  "ALL",       "DISTINCT", "TOP",     "INSERT",
    "INTO",   "VALUES", "UPDATE", "SET",    "DELETE",    "CASE",     "WHEN",    "THEN",
    "ELSE",   "END",    "IS",     "NULL",   "LIKE",      "IN",       "BETWEEN", "EXISTS",
    "ASC",    "DESC",   "LIMIT",  "EXCEPT", "INTERSECT", "ESCAPE"};

template <size_t N>
bool OneOf(std::string_view word, const std::string_view (&set)[N]) {
  return std::find(std::begin(set), std::end(set), word) != std::end(set);
}

using tessary::TrimBlanks;  // platform/ascii.h: blanks are bytes up to 32
std::string Join(const std::vector<Unit>& units, size_t begin, size_t end);

inline bool IsSymbol(const Unit& u, std::string_view s) {
  return u.kind == UnitKind::kSymbol && u.text == s;
}
inline bool IsSymbolIn(const Unit& u, std::span<const std::string_view> set) {
  return u.kind == UnitKind::kSymbol && std::find(set.begin(), set.end(), u.text) != set.end();
}
inline bool IsKeyword(const Unit& u, std::string_view k) {
  return u.kind == UnitKind::kKeyword && u.upper == k;
}
inline bool IsWord(const Unit& u, std::string_view w) {
  return (u.kind == UnitKind::kName && u.one_part) && u.upper == w;
}
inline bool IsOperand(const Unit& u) {
  return u.kind != UnitKind::kKeyword && u.kind != UnitKind::kSymbol;
}

// The text a literal stands for: without its quotes, doubled quotes single.
std::string LiteralValue(std::string_view literal);

// expressions.cpp: the steps of one nesting level, in the order they run.
// A one-part name followed by a group becomes a call; the T-SQL functions the dialect writes
// otherwise are rewritten.
void MergeCalls(const Context& context, std::vector<Unit>& units);
// The operators + - & | ^ of every expression, by the types of their operands.
std::vector<Unit> RewriteChains(const Context& context, const TypeSource& type_of,
                                std::vector<Unit> units);
void RewriteLikes(const Context& context, std::vector<Unit>& units);
// Literals that are compared or stored lose their trailing blanks. list: the units are the
// items of an IN list or a VALUES row.
void TrimComparedLiterals(std::vector<Unit>& units, bool list);

// statements.cpp: statements split at ";", table hints, TOP and select-item aliases. Sets
// *skips_duplicates when a one-row INSERT got the dialect's suffix.
std::vector<Unit> RewriteStatements(const Context& context, std::vector<Unit> units,
                                    bool* skips_duplicates);

}  // namespace tessary::db::rewrite
