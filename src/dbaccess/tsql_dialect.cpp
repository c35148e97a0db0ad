#include "dbaccess/tsql_dialect.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "dbaccess/sql_lexer.h"
#include "dbaccess/vlado.h"
#include "platform/ascii.h"

namespace tessary::db {
namespace {

// The dialect a statement is rewritten into.
enum class Target { kSqlite, kPostgres };

constexpr std::string_view kLocalTime = "strftime('%Y-%m-%d %H:%M:%f','now','localtime')";
constexpr std::string_view kVersion = "('SQLite ' || sqlite_version())";
// getdate() is the time of the statement, as the server's local time (its TimeZone setting).
constexpr std::string_view kPostgresLocalTime = "CAST(statement_timestamp() AS timestamp(3))";
// A deterministic collation that folds every letter the way ILIKE and ~* need: the columns'
// own collation ignores letter case but is not deterministic, which LIKE cannot use.
constexpr std::string_view kPostgresPatternCollation = " COLLATE \"und-x-icu\"";
constexpr size_t kNone = static_cast<size_t>(-1);
// CHAR and VARCHAR without a length hold 30 characters in CAST and CONVERT.
constexpr std::string_view kDefaultTextLength = "30";

std::string_view TrimBlanks(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

template <size_t N>
bool OneOf(std::string_view word, const std::string_view (&set)[N]) {
  return std::find(std::begin(set), std::end(set), word) != std::end(set);
}

std::string_view EngineName(Target target) {
  return target == Target::kSqlite ? "SQLite" : "PostgreSQL";
}

[[noreturn]] void Refuse(Target target, std::string_view construct, std::string_view why) {
  throw DatabaseError("cannot run \"" + std::string(TrimBlanks(construct)) + "\" on the " +
                      std::string(EngineName(target)) + " engine: " + std::string(why));
}

// Words that are never operands, names of functions or aliases.
constexpr std::string_view kKeywords[] = {
    "SELECT", "FROM",   "WHERE",  "AND",    "OR",        "NOT",      "ON",      "AS",
    "JOIN",   "LEFT",   "RIGHT",  "INNER",  "OUTER",     "FULL",     "CROSS",   "GROUP",
    "ORDER",  "BY",     "HAVING", "UNION",  "ALL",       "DISTINCT", "TOP",     "INSERT",
    "INTO",   "VALUES", "UPDATE", "SET",    "DELETE",    "CASE",     "WHEN",    "THEN",
    "ELSE",   "END",    "IS",     "NULL",   "LIKE",      "IN",       "BETWEEN", "EXISTS",
    "ASC",    "DESC",   "LIMIT",  "EXCEPT", "INTERSECT", "ESCAPE"};

// Words after a table name that are no alias of it.
constexpr std::string_view kNoAlias[] = {"WITH", "USING", "NATURAL", "OUTPUT", "WINDOW"};

// Functions whose result is a text, so "+" next to them joins texts.
constexpr std::string_view kTextFunctions[] = {
    "SUBSTR", "SUBSTRING", "LTRIM", "RTRIM", "TRIM",      "UPPER",   "LOWER",    "REPLACE",
    "CHAR",   "NCHAR",     "SPACE", "STR",   "REPLICATE", "REVERSE", "QUOTENAME"};
// Functions whose result is a number.
constexpr std::string_view kNumberFunctions[] = {
    "LEN",     "DATALENGTH", "COUNT",     "SUM",      "AVG",   "ABS",     "ROUND",
    "CEILING", "FLOOR",      "POWER",     "SQRT",     "SIGN",  "YEAR",    "MONTH",
    "DAY",     "DATEDIFF",   "CHARINDEX", "PATINDEX", "ASCII", "UNICODE", "LENGTH"};

// Keywords that end the select list of a SELECT.
constexpr std::string_view kSelectListEnd[] = {"FROM",  "INTO",  "WHERE",  "GROUP",     "HAVING",
                                               "ORDER", "UNION", "EXCEPT", "INTERSECT", "LIMIT"};

constexpr std::string_view kChainBoundarySymbols[] = {",",  ";",  "=",  "<",  ">", "<>",
                                                      "<=", ">=", "!=", "!<", "!>"};
constexpr std::string_view kComparisonSymbols[] = {
    "=", "<>", "<", ">", "<=", ">=", "!=", "!<", "!>"};
// Operators of the lowest arithmetic level of T-SQL, evaluated left to right.
constexpr std::string_view kAdditiveSymbols[] = {"+", "-", "&", "|", "^"};
constexpr std::string_view kMultiplicativeSymbols[] = {"*", "/", "%"};
constexpr std::string_view kUnarySymbols[] = {"+", "-", "~"};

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

struct Level {
  std::vector<Unit> units;
  std::string trailing;
};

// A table a statement names, with the alias it gives it.
struct TableRef {
  std::string database;  // as written; empty for the connected database
  std::string table;
  std::string alias;  // upper case; empty when none
};

std::string Join(const std::vector<Unit>& units, size_t begin, size_t end) {
  std::string out;
  for (size_t i = begin; i < end; ++i) out += units[i].lead + units[i].text;
  return out;
}

bool IsSymbol(const Unit& u, std::string_view s) {
  return u.kind == UnitKind::kSymbol && u.text == s;
}
bool IsSymbolIn(const Unit& u, std::span<const std::string_view> set) {
  return u.kind == UnitKind::kSymbol && std::find(set.begin(), set.end(), u.text) != set.end();
}
bool IsKeyword(const Unit& u, std::string_view k) {
  return u.kind == UnitKind::kKeyword && u.upper == k;
}
bool IsWord(const Unit& u, std::string_view w) {
  return (u.kind == UnitKind::kName && u.one_part) && u.upper == w;
}
bool IsComparison(const Unit& u) { return IsSymbolIn(u, kComparisonSymbols); }
bool IsOperand(const Unit& u) {
  return u.kind != UnitKind::kKeyword && u.kind != UnitKind::kSymbol;
}

// The literal without the blanks before its closing quote. A doubled quote inside stays whole,
// since only blanks are dropped.
std::string TrimLiteral(std::string_view literal) {
  if (literal.size() < 2 || literal.back() != '\'') return std::string(literal);
  std::string_view body = literal.substr(1, literal.size() - 2);
  while (!body.empty() && body.back() == ' ') body.remove_suffix(1);
  return "'" + std::string(body) + "'";
}

// The text a literal stands for: without its quotes, doubled quotes single.
std::string LiteralValue(std::string_view literal) {
  std::string out;
  for (size_t i = 1; i + 1 < literal.size(); ++i) {
    out += literal[i];
    if (literal[i] == '\'' && literal[i + 1] == '\'') ++i;
  }
  return out;
}

std::string QuoteLiteral(std::string_view value) { return Enclose(value, '\'', '\''); }

// In SQL Server every text compares under the database's collation, which ignores letter case;
// in SQLite only a column carries its NOCASE, so a text computed from columns gets it written.
constexpr std::string_view kNoCase = " COLLATE NOCASE";

// True for a literal whose text reads as a number, as T-SQL converts it next to one.
bool IsNumericLiteral(const Unit& u) {
  std::string value(TrimBlanks(LiteralValue(u.text)));
  if (!value.empty() && (value[0] == '+' || value[0] == '-')) value.erase(0, 1);
  if (value.empty()) return false;
  size_t digits = 0;
  size_t i = 0;
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) ++digits;
  if (i < value.size() && value[i] == '.') {
    for (++i; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) ++digits;
  }
  if (digits > 0 && i < value.size() && (value[i] == 'e' || value[i] == 'E')) {
    size_t j = i + 1;
    if (j < value.size() && (value[j] == '+' || value[j] == '-')) ++j;
    const size_t exponent = j;
    while (j < value.size() && value[j] >= '0' && value[j] <= '9') ++j;
    if (j > exponent) i = j;
  }
  return digits > 0 && i == value.size();
}

// True when the AND at and_index ends the lower bound of a BETWEEN.
bool ClosesBetweenBound(const std::vector<Unit>& units, size_t and_index) {
  for (size_t k = and_index; k-- > 0;) {
    if (units[k].kind == UnitKind::kKeyword) return units[k].upper == "BETWEEN";
  }
  return false;
}

// SQL Server ignores trailing blanks when it compares texts, and the engine keeps texts without
// them: a literal that is compared (next to a comparison operator, a bound of BETWEEN, an item
// of an IN list) or stored (an item of a VALUES row) loses them. Literals elsewhere (joined to
// other texts, function arguments, LIKE patterns, select items) keep them. list says the units
// are the items of an IN list or a VALUES row.
void TrimComparedLiterals(std::vector<Unit>& units, bool list) {
  for (size_t i = 0; i < units.size(); ++i) {
    if (units[i].kind != UnitKind::kString) continue;
    const Unit* prev = i > 0 ? &units[i - 1] : nullptr;
    const Unit* next = i + 1 < units.size() ? &units[i + 1] : nullptr;
    const bool item = list && (prev == nullptr || IsSymbol(*prev, ",")) &&
                      (next == nullptr || IsSymbol(*next, ","));
    const bool compared =
        (prev != nullptr && (IsComparison(*prev) || IsKeyword(*prev, "BETWEEN") ||
                             (IsKeyword(*prev, "AND") && ClosesBetweenBound(units, i - 1)))) ||
        (next != nullptr && IsComparison(*next));
    if (item || compared) units[i].text = TrimLiteral(units[i].text);
  }
}

// A T-SQL type as written: its name in upper case and the values in its parentheses.
struct TypeName {
  std::string name;
  std::vector<std::string> params;
};

TypeName ParseType(std::string_view text) {
  TypeName t;
  text = TrimBlanks(text);
  const size_t open = text.find('(');
  t.name = UpperAscii(TrimBlanks(text.substr(0, open)));
  if (open != std::string_view::npos) {
    std::string_view rest = text.substr(open + 1, text.rfind(')') - open - 1);
    while (true) {
      const size_t comma = rest.find(',');
      t.params.emplace_back(TrimBlanks(rest.substr(0, comma)));
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return t;
}

// CAST and CONVERT of value to type as SQL Server computes it. SQLite: texts cut to their
// length (SQLite's CAST keeps them whole), decimals rounded to their scale, dates kept as texts
// (SQLite's NUMERIC affinity would turn '2024-03-01' into 2024). PostgreSQL: the T-SQL types
// by their PostgreSQL names; texts to varchar(n), which cuts them, never padded to char(n),
// since trailing blanks never count.
std::string CastTo(std::string_view value, std::string_view type, Typed& typed, Target target) {
  const TypeName t = ParseType(type);
  const std::string v(TrimBlanks(value));
  const bool sqlite = target == Target::kSqlite;
  const auto cast = [&v](std::string_view to) {
    return "CAST(" + v + " AS " + std::string(to) + ")";
  };
  static constexpr std::string_view kTexts[] = {"CHAR", "VARCHAR", "NCHAR", "NVARCHAR"};
  static constexpr std::string_view kDates[] = {"DATE",          "DATETIME", "DATETIME2",
                                                "SMALLDATETIME", "TIME",     "DATETIMEOFFSET"};
  static constexpr std::string_view kDecimals[] = {"DECIMAL", "NUMERIC", "MONEY", "SMALLMONEY"};
  if (OneOf(t.name, kTexts)) {
    typed = {ValueType::kText, false};
    const std::string length =
        t.params.empty() ? std::string(kDefaultTextLength) : UpperAscii(t.params[0]);
    if (length == "MAX") return cast(sqlite ? "TEXT" : "text");
    if (!sqlite) return cast("varchar(" + length + ")");
    return "substr(CAST(" + v + " AS TEXT), 1, " + length + ")";
  }
  if (t.name == "TEXT" || t.name == "NTEXT") {
    typed = {ValueType::kText, false};
    return cast(sqlite ? "TEXT" : "text");
  }
  if (OneOf(t.name, kDates)) {
    typed = {ValueType::kDate, false};
    if (sqlite) return cast("TEXT");
    if (t.name == "DATE") return cast("date");
    if (t.name == "TIME") return cast("time");
    if (t.name == "DATETIMEOFFSET") return cast("timestamptz");
    return cast(t.name == "SMALLDATETIME" ? "timestamp(0)" : "timestamp(3)");
  }
  if (OneOf(t.name, kDecimals)) {
    typed = {ValueType::kNumber, false};
    const std::string scale = t.name.ends_with("MONEY") ? "4"
                              : t.params.size() > 1     ? t.params[1]
                                                        : "0";
    if (sqlite) return "round(CAST(" + v + " AS REAL), " + scale + ")";
    const std::string precision = t.name == "MONEY"        ? "19"
                                  : t.name == "SMALLMONEY" ? "10"
                                  : t.params.empty()       ? "18"
                                                           : t.params[0];
    return cast("numeric(" + precision + "," + scale + ")");
  }
  static constexpr std::string_view kNumbers[] = {"INT", "BIGINT", "SMALLINT", "TINYINT",
                                                  "BIT", "FLOAT",  "REAL",     "INTEGER"};
  if (OneOf(t.name, kNumbers)) {
    typed = {ValueType::kNumber, false};
    if (!sqlite && (t.name == "TINYINT" || t.name == "BIT")) return cast("smallint");
    if (!sqlite && t.name == "FLOAT") return cast("double precision");
  }
  return cast(TrimBlanks(type));
}

// The class of a T-SQL LIKE pattern that opens at pattern[open]: its characters (a double-byte
// character as one), up to the next ']' at *close. A character range must have ASCII ends, whose
// order every collation shares.
std::vector<std::string> ReadLikeClass(std::string_view pattern, size_t open, int code_page,
                                       Target target, std::string_view construct, size_t* close) {
  std::vector<std::string> chars;
  size_t j = open + 1;
  for (; j < pattern.size() && pattern[j] != ']'; j += CharLength(pattern, j, code_page)) {
    chars.emplace_back(pattern.substr(j, CharLength(pattern, j, code_page)));
  }
  if (j >= pattern.size()) Refuse(target, construct, "a [ of the pattern has no closing ]");
  for (size_t k = !chars.empty() && chars[0] == "^" ? 1 : 0; k + 2 < chars.size(); ++k) {
    if (chars[k + 1] != "-") continue;
    if (chars[k].size() > 1 || chars[k + 2].size() > 1) {
      Refuse(target, construct,
             "a range of the pattern has a character other than ASCII, whose order " +
                 std::string(EngineName(target)) + " does not share with the database's collation");
    }
    k += 2;
  }
  *close = j;
  return chars;
}

// A T-SQL LIKE pattern (the literal's text) as a GLOB pattern that matches the same texts
// without regard to the case of the letters A to Z: % and _ become * and ?, a letter becomes
// the class of both its cases, a class gets the other case of its letters.
std::string LikeToGlob(std::string_view pattern, int code_page, std::string_view construct) {
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  const auto other_case = [](char c) {
    return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c - 'A' + 'a');
  };
  std::string glob;
  for (size_t i = 0; i < pattern.size();) {
    const size_t length = CharLength(pattern, i, code_page);
    const char c = pattern[i];
    if (length > 1) {
      glob += pattern.substr(i, length);
    } else if (c == '%') {
      glob += '*';
    } else if (c == '_') {
      glob += '?';
    } else if (c == '*' || c == '?') {
      glob += std::string("[") + c + "]";
    } else if (letter(c)) {
      glob += std::string("[") + c + other_case(c) + "]";
    } else if (c == '[') {
      // The class runs to the next ']'; its characters stand for themselves.
      size_t j = 0;
      const std::vector<std::string> chars =
          ReadLikeClass(pattern, i, code_page, Target::kSqlite, construct, &j);
      std::string items, extra;
      size_t k = 0;
      if (!chars.empty() && chars[0] == "^") {
        items = "^";
        k = 1;
      }
      for (; k < chars.size(); ++k) {
        const bool range = k + 2 < chars.size() && chars[k + 1] == "-";
        if (!range) {
          items += chars[k];
          if (chars[k].size() == 1 && letter(chars[k][0])) extra += other_case(chars[k][0]);
          continue;
        }
        const char a = chars[k][0], b = chars[k + 2][0];
        items += chars[k] + "-" + chars[k + 2];
        k += 2;
        const bool lower = a >= 'a' && b <= 'z' && a <= b;
        const bool upper = a >= 'A' && b <= 'Z' && a <= b;
        if (lower || upper) {
          extra += std::string(1, other_case(a)) + "-" + other_case(b);
        } else if ((a <= 'z' && b >= 'a') || (a <= 'Z' && b >= 'A')) {
          Refuse(Target::kSqlite, construct,
                 "a range of the pattern mixes letters with other characters, which "
                 "cannot be matched without regard to letter case");
        }
      }
      glob += "[" + items + extra + "]";
      i = j + 1;
      continue;
    } else {
      glob += c;
    }
    i += length;
  }
  return glob;
}

// A T-SQL LIKE pattern as an anchored regular expression of PostgreSQL, matched with ~* so that
// letters match without regard to their case: % and _ become .* and ., a class stays a class,
// every other character stands for itself.
std::string LikeToRegex(std::string_view pattern, int code_page, std::string_view construct) {
  const auto plain = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           static_cast<unsigned char>(c) >= 0x80;
  };
  std::string re = "^";
  for (size_t i = 0; i < pattern.size();) {
    const size_t length = CharLength(pattern, i, code_page);
    const char c = pattern[i];
    if (length > 1) {
      re += pattern.substr(i, length);
    } else if (c == '%') {
      re += ".*";
    } else if (c == '_') {
      re += '.';
    } else if (c == '[') {
      size_t j = 0;
      re += '[';
      for (const std::string& item :
           ReadLikeClass(pattern, i, code_page, Target::kPostgres, construct, &j)) {
        // Inside a bracket expression a backslash escapes and "[:" would open a character class.
        if (item == "\\" || item == "[") re += '\\';
        re += item;
      }
      re += ']';
      i = j + 1;
      continue;
    } else {
      if (!plain(c)) re += '\\';
      re += c;
    }
    i += length;
  }
  return re + "$";
}

class Rewriter {
 public:
  Rewriter(std::string_view sql, int code_page, const Catalog& catalog, Target target)
      : tokens_(Tokenize(sql, code_page)),
        match_(tokens_.size(), kNone),
        case_end_(tokens_.size(), kNone),
        code_page_(code_page),
        catalog_(catalog),
        target_(target) {
    std::vector<size_t> open, cases;
    for (size_t i = 0; i < tokens_.size(); ++i) {
      const Token& t = tokens_[i];
      if (t.kind == TokenKind::kSymbol && t.text == "(") {
        open.push_back(i);
      } else if (t.kind == TokenKind::kSymbol && t.text == ")" && !open.empty()) {
        match_[open.back()] = i;
        open.pop_back();
      } else if (t.kind == TokenKind::kWord && UpperAscii(t.text) == "CASE") {
        cases.push_back(i);
      } else if (t.kind == TokenKind::kWord && UpperAscii(t.text) == "END" && !cases.empty()) {
        case_end_[cases.back()] = i;
        cases.pop_back();
      }
    }
    CollectTables();
  }

  std::string Run() {
    Level level = RewriteLevel(0, tokens_.size(), false);
    return Join(level.units, 0, level.units.size()) + level.trailing;
  }
  bool SkipsDuplicates() const { return skips_duplicates_; }

 private:
  bool sqlite() const { return target_ == Target::kSqlite; }
  std::string engine() const { return std::string(EngineName(target_)); }
  [[noreturn]] void Refuse(std::string_view construct, std::string_view why) const {
    db::Refuse(target_, construct, why);
  }
  // A quoted name ([x] or "x") as the dialect writes it. PostgreSQL folds unquoted names to
  // lower case, as the shipped schema's tables and columns are: quoted, they are written in
  // lower case too, since T-SQL compares names without case.
  std::string QuoteName(std::string_view name) const {
    return sqlite() ? QuoteSqliteName(name) : QuotePostgresName(name);
  }

  bool IsNamePart(size_t i) const {
    return tokens_[i].kind == TokenKind::kWord || tokens_[i].kind == TokenKind::kQuotedName;
  }
  bool IsDot(size_t i) const {
    return tokens_[i].kind == TokenKind::kSymbol && tokens_[i].text == ".";
  }
  bool IsSignificant(size_t i) const {
    return tokens_[i].kind != TokenKind::kSpace && tokens_[i].kind != TokenKind::kComment;
  }
  size_t NextSignificant(size_t i) const {
    while (i < tokens_.size() && !IsSignificant(i)) ++i;
    return i;
  }

  // The tables after FROM, JOIN, UPDATE and INTO, with their aliases, anywhere in the statement:
  // the columns whose types "+" needs are looked up in them.
  void CollectTables() {
    for (size_t i = 0; i < tokens_.size(); ++i) {
      if (tokens_[i].kind != TokenKind::kWord) continue;
      const std::string word = UpperAscii(tokens_[i].text);
      if (word != "FROM" && word != "JOIN" && word != "UPDATE" && word != "INTO") continue;
      size_t k = i + 1;
      do {
        k = NextSignificant(k);
        std::vector<std::string> parts(1);
        for (; k < tokens_.size() && (IsNamePart(k) || IsDot(k)); ++k) {
          if (IsDot(k)) {
            parts.emplace_back();
          } else {
            parts.back() = NameValue(tokens_[k]);
          }
        }
        if (parts.back().empty()) break;
        TableRef ref;
        ref.table = parts.back();
        if (parts.size() >= 3) ref.database = parts[parts.size() - 3];
        k = NextSignificant(k);
        if (k < tokens_.size() && tokens_[k].kind == TokenKind::kWord &&
            UpperAscii(tokens_[k].text) == "AS") {
          k = NextSignificant(k + 1);
        }
        if (k < tokens_.size() && IsNamePart(k)) {
          const std::string alias = UpperAscii(NameValue(tokens_[k]));
          if (tokens_[k].kind == TokenKind::kQuotedName ||
              (!OneOf(alias, kKeywords) && !OneOf(alias, kNoAlias))) {
            ref.alias = alias;
            k = NextSignificant(k + 1);
          }
        }
        tables_.push_back(std::move(ref));
      } while (word == "FROM" && k < tokens_.size() && tokens_[k].kind == TokenKind::kSymbol &&
               tokens_[k].text == "," && ++k);
    }
  }

  // The type of a column reference: the declared type of the column in the tables it may come
  // from, when they agree.
  Typed ColumnType(const std::vector<std::string>& parts) {
    const std::string column = UpperAscii(parts.back());
    const std::string qualifier = parts.size() >= 2 ? UpperAscii(parts[parts.size() - 2]) : "";
    std::optional<ValueType> found;
    for (size_t r = 0; r < tables_.size(); ++r) {
      const TableRef& ref = tables_[r];
      if (!qualifier.empty() && qualifier != ref.alias && qualifier != UpperAscii(ref.table)) {
        continue;
      }
      if (columns_.size() <= r) columns_.resize(tables_.size());
      if (!columns_[r]) columns_[r] = catalog_.columns(ref.database, ref.table);
      const auto it = columns_[r]->find(column);
      if (it == columns_[r]->end()) continue;
      if (found && *found != it->second) return {};
      found = it->second;
    }
    return {found.value_or(ValueType::kUnknown), found == ValueType::kDate};
  }

  Typed TypeOf(const Unit& u) {
    if (u.kind == UnitKind::kName && u.typed.type == ValueType::kUnknown && !u.parts.empty()) {
      return ColumnType(u.parts);
    }
    return u.typed;
  }

  // Rewrites tokens [begin, end). list: they are the inside of an IN list or a VALUES row.
  Level RewriteLevel(size_t begin, size_t end, bool list) {
    Level level;
    std::string lead;
    for (size_t i = begin; i < end;) {
      const Token& t = tokens_[i];
      if (t.kind == TokenKind::kSpace || t.kind == TokenKind::kComment) {
        lead += t.text;
        ++i;
        continue;
      }
      Unit u;
      u.lead = std::exchange(lead, {});
      if (t.kind == TokenKind::kSymbol && t.text == "(" && match_[i] != kNone && match_[i] < end) {
        const Unit* prev = level.units.empty() ? nullptr : &level.units.back();
        const bool values_row =
            prev != nullptr &&
            (IsKeyword(*prev, "VALUES") || (IsSymbol(*prev, ",") && level.units.size() >= 2 &&
                                            level.units[level.units.size() - 2].values_row));
        const bool in_list = prev != nullptr && IsKeyword(*prev, "IN");
        Level inner = RewriteLevel(i + 1, match_[i], values_row || in_list);
        u.kind = UnitKind::kGroup;
        u.values_row = values_row;
        u.inner = Join(inner.units, 0, inner.units.size()) + inner.trailing;
        u.text = "(" + u.inner + ")";
        if (inner.units.size() == 1) u.typed = TypeOf(inner.units[0]);
        u.args = SplitArgs(inner);
        for (size_t k = inner.units.size(); k-- > 0;) {
          if (!IsKeyword(inner.units[k], "AS")) continue;
          u.cast_value = Join(inner.units, 0, k);
          u.cast_type = Join(inner.units, k + 1, inner.units.size());
          break;
        }
        i = match_[i] + 1;
      } else if (t.kind == TokenKind::kWord && case_end_[i] != kNone && case_end_[i] < end) {
        Level inner = RewriteLevel(i + 1, case_end_[i], false);
        u.kind = UnitKind::kCase;
        u.typed = CaseType(inner.units);
        u.text = std::string(t.text) + Join(inner.units, 0, inner.units.size()) + inner.trailing +
                 std::string(tokens_[case_end_[i]].text);
        u.computed = true;
        i = case_end_[i] + 1;
      } else if (IsNamePart(i) ||
                 (IsDot(i) && i + 1 < end && (IsNamePart(i + 1) || IsDot(i + 1)))) {
        i = CollectName(i, end, u);
      } else {
        switch (t.kind) {
          case TokenKind::kString:
            u.kind = UnitKind::kString;
            u.text = std::string(t.text.front() == '\'' ? t.text : t.text.substr(1));
            u.typed = {ValueType::kText, false};
            // Without the N of N'b', 'a'N'b' would read as the one literal 'a''b'.
            if (u.lead.empty() && !level.units.empty() && level.units.back().text.ends_with('\'')) {
              u.lead = " ";
            }
            break;
          case TokenKind::kPlaceholder:
            u.text = "?";
            break;
          case TokenKind::kVariable:
            if (UpperAscii(t.text) == "@@VERSION") {
              u.text = sqlite() ? std::string(kVersion) : "version()";
              u.typed = {ValueType::kText, false};
            } else {
              u.text = std::string(t.text);
            }
            break;
          case TokenKind::kNumber:
            u.kind = UnitKind::kNumber;
            u.text = std::string(t.text);
            u.typed = {ValueType::kNumber, false};
            break;
          default:
            u.kind = UnitKind::kSymbol;
            u.text = std::string(t.text);
            break;
        }
        ++i;
      }
      level.units.push_back(std::move(u));
    }
    level.trailing = std::move(lead);
    MergeCalls(level.units);
    level.units = RewriteChains(std::move(level.units));
    RewriteLikes(level.units);
    level.units = RewriteStatements(std::move(level.units));
    TrimComparedLiterals(level.units, list);
    // In PostgreSQL a computed text keeps the collation of the columns it comes from.
    for (Unit& u : level.units) {
      if (sqlite() && u.computed && u.typed.type == ValueType::kText) u.text += kNoCase;
    }
    return level;
  }

  // The type of CASE ... END: that of its results when they agree.
  Typed CaseType(const std::vector<Unit>& units) {
    std::optional<ValueType> found;
    bool iso = true;
    for (size_t k = 0; k + 1 < units.size(); ++k) {
      if (!IsKeyword(units[k], "THEN") && !IsKeyword(units[k], "ELSE")) continue;
      if (IsKeyword(units[k + 1], "NULL")) continue;
      const bool single = k + 2 >= units.size() || units[k + 2].kind == UnitKind::kKeyword;
      const Typed t = single ? TypeOf(units[k + 1]) : Typed{};
      if (found && *found != t.type) return {};
      found = t.type;
      iso = iso && t.iso_date;
    }
    return {found.value_or(ValueType::kUnknown), found == ValueType::kDate && iso};
  }

  std::vector<Arg> SplitArgs(const Level& inner) {
    std::vector<Arg> args;
    size_t start = 0;
    for (size_t i = 0; i <= inner.units.size(); ++i) {
      if (i < inner.units.size() && !IsSymbol(inner.units[i], ",")) continue;
      Arg arg;
      arg.text = Join(inner.units, start, i);
      if (i - start == 1) arg.typed = TypeOf(inner.units[start]);
      if (i == inner.units.size()) arg.text += inner.trailing;
      args.push_back(std::move(arg));
      start = i + 1;
    }
    return args;
  }

  // A dotted name of adjacent parts: DB.dbo.T, DB..T, .dbo.T, T.C, [x].*, ...
  size_t CollectName(size_t i, size_t end, Unit& u) {
    std::vector<std::string> texts(1);
    std::vector<std::string> values(1);
    bool quoted_first = false;
    bool part_set = false;
    const size_t first = i;
    for (; i < end; ++i) {
      const Token& t = tokens_[i];
      if (IsNamePart(i)) {
        if (part_set) break;
        if (t.kind == TokenKind::kQuotedName && t.text.front() == '[') {
          texts.back() = QuoteName(NameValue(t));
        } else {
          texts.back() = std::string(t.text);
        }
        values.back() = NameValue(t);
        if (i == first) quoted_first = t.kind == TokenKind::kQuotedName;
        part_set = true;
      } else if (IsDot(i)) {
        texts.emplace_back();
        values.emplace_back();
        part_set = false;
      } else if (t.kind == TokenKind::kSymbol && t.text == "*" && !part_set && texts.size() > 1) {
        texts.back() = "*";
        values.back() = "*";
        ++i;
        break;
      } else {
        break;
      }
    }
    const size_t parts = texts.size();
    const auto join_from = [&](size_t from) {
      std::string out;
      for (size_t p = from; p < parts; ++p) out += (p > from ? "." : "") + texts[p];
      return out;
    };
    if (parts >= 3 && (values[1].empty() || UpperAscii(values[1]) == "DBO") && !values[2].empty()) {
      u.text = values[0].empty() ? join_from(2) : catalog_.schema(values[0]) + "." + join_from(2);
    } else if (parts >= 2 && !quoted_first && UpperAscii(values[0]) == "DBO" &&
               !values[1].empty()) {
      u.text = join_from(1);
    } else {
      u.text = join_from(0);
    }
    u.kind = UnitKind::kName;
    u.parts = values;
    if (parts == 1) {
      u.upper = UpperAscii(values[0]);
      u.one_part = true;
      if (!quoted_first && OneOf(u.upper, kKeywords)) {
        u.kind = UnitKind::kKeyword;
        u.parts.clear();
      }
    }
    return i;
  }

  // A one-part name followed by a group is a function call; the T-SQL functions SQLite lacks are
  // rewritten here.
  void MergeCalls(std::vector<Unit>& units) {
    std::vector<Unit> out;
    out.reserve(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
      if (!(units[i].kind == UnitKind::kName && units[i].one_part && i + 1 < units.size() &&
            units[i + 1].kind == UnitKind::kGroup)) {
        out.push_back(std::move(units[i]));
        continue;
      }
      Unit& name = units[i];
      Unit& group = units[i + 1];
      Unit call;
      call.lead = name.lead;
      call.kind = UnitKind::kCall;
      call.upper = name.upper;
      std::string text = name.text + group.lead + group.text;
      const std::string& f = name.upper;
      const std::string construct = name.text + group.lead + group.text;
      if (f == "ISNULL" || f == "IFNULL" || f == "COALESCE") {
        if (f == "ISNULL") text = (sqlite() ? "ifnull" : "coalesce") + group.lead + group.text;
        for (const Arg& a : group.args) {
          if (a.typed.type == ValueType::kUnknown) continue;
          call.typed = a.typed;
          break;
        }
      } else if (f == "SUBSTRING") {
        if (sqlite()) text = "substr" + group.lead + group.text;
        call.typed = {ValueType::kText, false};
      } else if (f == "LEN") {
        // LEN does not count trailing blanks.
        text = "length" + group.lead + "(rtrim(" + group.inner + "))";
        call.typed = {ValueType::kNumber, false};
      } else if (f == "CONVERT") {
        if (group.args.size() != 2) {
          Refuse(construct, engine() +
                                " has no form of convert with a style; format the value in "
                                "the program or convert it without one");
        }
        text = CastTo(group.args[1].text, group.args[0].text, call.typed, target_);
      } else if (f == "CAST" && !group.cast_type.empty()) {
        text = CastTo(group.cast_value, group.cast_type, call.typed, target_);
      } else if (f == "GETDATE" && TrimBlanks(group.inner).empty()) {
        text = std::string(sqlite() ? kLocalTime : kPostgresLocalTime);
        call.typed = {ValueType::kDate, true};
      } else if (f == "MIN" || f == "MAX") {
        if (group.args.size() == 1) call.typed = group.args[0].typed;
      } else if (OneOf(f, kTextFunctions)) {
        call.typed = {ValueType::kText, false};
      } else if (OneOf(f, kNumberFunctions)) {
        call.typed = {ValueType::kNumber, false};
      }
      call.text = std::move(text);
      call.computed = true;
      call.args = std::move(group.args);
      out.push_back(std::move(call));
      ++i;
    }
    units = std::move(out);
  }

  static bool IsChainBoundary(const Unit& u) {
    if (u.kind == UnitKind::kKeyword) return true;
    return IsSymbolIn(u, kChainBoundarySymbols);
  }

  // Expressions are split at keywords, commas and comparisons; each is rewritten on its own.
  std::vector<Unit> RewriteChains(std::vector<Unit> units) {
    std::vector<Unit> out;
    out.reserve(units.size());
    for (size_t i = 0; i < units.size();) {
      if (IsChainBoundary(units[i])) {
        out.push_back(std::move(units[i++]));
        continue;
      }
      size_t j = i;
      while (j < units.size() && !IsChainBoundary(units[j])) ++j;
      while (i < j) i = RewriteExpression(units, i, j, out);
    }
    return out;
  }

  // The expression that starts at begin (before end): operands joined by operators. Its
  // operators of the lowest level (+ - & | ^) are rewritten by the types of their operands;
  // the units are moved to out. Returns where the expression ends.
  size_t RewriteExpression(std::vector<Unit>& units, size_t begin, size_t end,
                           std::vector<Unit>& out) {
    // Terms are [start, stop) ranges separated by the lowest-level operators at ops.
    std::vector<std::pair<size_t, size_t>> terms{{begin, begin}};
    std::vector<size_t> ops;
    bool expect_operand = true;
    size_t k = begin;
    for (; k < end; ++k) {
      const Unit& u = units[k];
      if (expect_operand) {
        if (IsSymbolIn(u, kUnarySymbols)) continue;
        if (!IsOperand(u)) break;
        expect_operand = false;
      } else if (IsSymbolIn(u, kAdditiveSymbols)) {
        terms.back().second = k;
        ops.push_back(k);
        terms.push_back({k + 1, k + 1});
        expect_operand = true;
      } else if (IsSymbolIn(u, kMultiplicativeSymbols)) {
        expect_operand = true;
      } else {
        break;  // an alias, or what no expression holds
      }
    }
    terms.back().second = k;
    if (k == begin) {
      out.push_back(std::move(units[k]));
      return k + 1;
    }
    if (ops.empty() || expect_operand) {
      for (size_t m = begin; m < k; ++m) out.push_back(std::move(units[m]));
      return k;
    }
    out.push_back(RewriteOperators(units, terms, ops));
    return k;
  }

  Typed TermType(const std::vector<Unit>& units, std::pair<size_t, size_t> term) {
    if (term.second - term.first == 1) return TypeOf(units[term.first]);
    // With a sign or an arithmetic operator the term is a number.
    return {ValueType::kNumber, false};
  }

  // The expression of terms joined by the operators at ops, in SQLite's form: "+" joins texts
  // (||), adds days to a date or adds numbers, by the operands' types as T-SQL decides, left to
  // right.
  Unit RewriteOperators(std::vector<Unit>& units,
                        const std::vector<std::pair<size_t, size_t>>& terms,
                        const std::vector<size_t>& ops) {
    const std::string construct = Join(units, terms.front().first, terms.back().second);
    const auto text_of = [&](std::pair<size_t, size_t> t) {
      return units[t.first].text + Join(units, t.first + 1, t.second);
    };
    const auto compound = [&](std::pair<size_t, size_t> t) { return t.second - t.first > 1; };
    const auto literal_not_number = [&](std::pair<size_t, size_t> t) {
      return t.second - t.first == 1 && units[t.first].kind == UnitKind::kString &&
             !IsNumericLiteral(units[t.first]);
    };

    Typed acc = TermType(units, terms[0]);
    std::string text = text_of(terms[0]);
    bool acc_compound = compound(terms[0]);
    bool acc_literal = literal_not_number(terms[0]);
    bool changed = false;
    bool bitwise = false;
    for (size_t n = 0; n < ops.size(); ++n) {
      const std::string& op = units[ops[n]].text;
      const auto rhs_term = terms[n + 1];
      const Typed rhs = TermType(units, rhs_term);
      const std::string rhs_text = text_of(rhs_term);
      const std::string op_text = units[ops[n]].lead + op + units[rhs_term.first].lead;
      const bool date_left = acc.type == ValueType::kDate;
      const bool date_right = rhs.type == ValueType::kDate;
      if (op == "+" && acc.type == ValueType::kText && rhs.type == ValueType::kText) {
        // SQLite's || binds tighter than any arithmetic operator, PostgreSQL's looser than + and
        // -: compound operands go in parentheses.
        text = (acc_compound ? "(" + text + ")" : text) + units[ops[n]].lead + "||" +
               units[rhs_term.first].lead + (compound(rhs_term) ? "(" + rhs_text + ")" : rhs_text);
        acc = {ValueType::kText, false};
        acc_compound = false;
        acc_literal = false;
        changed = true;
        continue;
      }
      if ((op == "+" || op == "-") && (date_left || date_right)) {
        const bool left_is_date = date_left && rhs.type == ValueType::kNumber;
        const bool right_is_date = op == "+" && date_right && acc.type == ValueType::kNumber;
        if (!left_is_date && !right_is_date) {
          Refuse(construct, "a date takes only a number of days added or subtracted");
        }
        if (!(left_is_date ? acc.iso_date : rhs.iso_date)) {
          Refuse(construct,
                 "days can be added to getdate() only; convert the date in the "
                 "program");
        }
        const std::string date = left_is_date ? text : rhs_text;
        const std::string days = left_is_date ? rhs_text : text;
        text = sqlite() ? "strftime('%Y-%m-%d %H:%M:%f', julianday(" + date + ") " + op + " (" +
                              days + "))"
                        : "(" + date + " " + op + " (" + days + ") * interval '1 day')";
        acc = {ValueType::kDate, true};
        acc_compound = false;
        acc_literal = false;
        changed = true;
        continue;
      }
      if (op == "+" && acc.type != ValueType::kNumber && rhs.type != ValueType::kNumber) {
        const std::string unknown =
            acc.type == ValueType::kUnknown ? text : std::string(TrimBlanks(rhs_text));
        Refuse(construct, "T-SQL joins texts with + but adds numbers, and the type of " +
                              std::string(TrimBlanks(unknown)) +
                              " is not known here: give it one with CAST(... AS varchar(n)) "
                              "or CAST(... AS int)");
      }
      if (acc_literal || literal_not_number(rhs_term)) {
        Refuse(construct,
               "a text that is no number takes part in arithmetic, which SQL Server "
               "refuses");
      }
      if (op == "+" || op == "-") {
        // T-SQL evaluates + - & | ^ left to right; SQLite and PostgreSQL bind + and - tighter
        // than & and |, so an addition after a bitwise step needs the bitwise part in
        // parentheses.
        if (bitwise) {
          text = "(" + text + ")";
          changed = true;
        }
        bitwise = false;
      } else {
        bitwise = true;
      }
      if (op == "^" && !sqlite()) {
        // PostgreSQL's ^ raises to a power; # is its exclusive or.
        text += units[ops[n]].lead + "#" + units[rhs_term.first].lead + rhs_text;
        changed = true;
      } else {
        text += op_text + rhs_text;
      }
      acc = {ValueType::kNumber, false};
      acc_compound = true;
    }
    Unit u;
    u.lead = units[terms.front().first].lead;
    u.kind = UnitKind::kOther;
    u.typed = acc;
    u.text = changed ? std::move(text) : construct.substr(u.lead.size());
    if (changed && acc.type == ValueType::kText) {
      u.text = "(" + u.text + ")";
      u.computed = true;
    }
    return u;
  }

  // SQLite: x [NOT] LIKE '<pattern with a [class]>' -> x [NOT] GLOB '<the same without letter
  // case>'; SQLite's LIKE matches % and _ without letter case as T-SQL does, but knows no
  // classes. PostgreSQL: LIKE cannot use the columns' collation, which is not deterministic, so
  // x [NOT] LIKE p -> x COLLATE "und-x-icu" [NOT] ILIKE p ESCAPE '' (T-SQL has no escape
  // character unless one is named), and a pattern with a [class] becomes a regular expression
  // matched with [!]~*.
  void RewriteLikes(std::vector<Unit>& units) {
    for (size_t i = 0; i + 1 < units.size(); ++i) {
      if (!IsKeyword(units[i], "LIKE")) continue;
      Unit& pattern = units[i + 1];
      const bool literal = pattern.kind == UnitKind::kString;
      const std::string value = literal ? LiteralValue(pattern.text) : std::string();
      const bool with_class = value.find('[') != std::string::npos;
      const bool escape = i + 2 < units.size() && IsKeyword(units[i + 2], "ESCAPE");
      const std::string construct = "LIKE " + pattern.text;
      if (with_class && escape) {
        Refuse(construct + " ESCAPE", engine() +
                                          " has no form of a pattern with both a [class] and "
                                          "an escape character");
      }
      if (sqlite()) {
        if (!with_class) continue;
        units[i].text = "GLOB";
        pattern.text = QuoteLiteral(LikeToGlob(value, code_page_, construct));
        pattern.kind = UnitKind::kOther;  // a pattern, not a text to trim
        continue;
      }
      const bool negated = i > 0 && IsKeyword(units[i - 1], "NOT");
      const size_t operand = negated ? i - 2 : i - 1;
      if (i < (negated ? 2u : 1u) || !IsOperand(units[operand])) {
        Refuse(construct, "the text it matches must stand before LIKE");
      }
      units[operand].text += kPostgresPatternCollation;
      if (negated) {
        units[i - 1].text.clear();
        units[i - 1].lead.clear();
      }
      if (with_class) {
        units[i].text = negated ? "!~*" : "~*";
        pattern.text = QuoteLiteral(LikeToRegex(value, code_page_, construct));
      } else {
        units[i].text = negated ? "NOT ILIKE" : "ILIKE";
        if (!escape) pattern.text += " ESCAPE ''";
      }
      if (literal) pattern.kind = UnitKind::kOther;
    }
  }

  // Statements are split at ";", compound selects at UNION, EXCEPT and INTERSECT.
  std::vector<Unit> RewriteStatements(std::vector<Unit> units) {
    std::vector<Unit> out;
    out.reserve(units.size() + 2);
    size_t start = 0;
    int statements = 0;
    for (size_t i = 0; i <= units.size(); ++i) {
      if (i == units.size() || IsSymbol(units[i], ";")) statements += i > start ? 1 : 0;
    }
    for (size_t i = 0; i <= units.size(); ++i) {
      if (i < units.size() && !IsSymbol(units[i], ";")) continue;
      std::vector<Unit> statement(std::make_move_iterator(units.begin() + start),
                                  std::make_move_iterator(units.begin() + i));
      const std::string locked = TakeTableHints(statement);
      if (statement.size() >= 2 && IsKeyword(statement[1], "TOP") &&
          (IsKeyword(statement[0], "UPDATE") || IsKeyword(statement[0], "DELETE") ||
           IsKeyword(statement[0], "INSERT"))) {
        Refuse(statement[0].text + " " + statement[1].text,
               engine() +
                   " has no form of TOP in UPDATE, DELETE or INSERT; name the rows in the "
                   "WHERE clause");
      }
      const bool one_row_insert = statements == 1 && IsOneRowInsert(statement);
      for (Unit& u : RewriteCompound(std::move(statement))) out.push_back(std::move(u));
      if (!locked.empty() && !sqlite()) out.push_back(Appended("FOR UPDATE OF " + locked));
      if (one_row_insert && !sqlite()) {
        // A taken key skips the row instead of failing: a failed statement would end the whole
        // transaction on PostgreSQL, where SQL Server lets the caller go on (and renumber).
        out.push_back(Appended("ON CONFLICT DO NOTHING"));
        skips_duplicates_ = true;
      }
      if (i < units.size()) out.push_back(std::move(units[i]));
      start = i + 1;
    }
    return out;
  }

  static Unit Appended(std::string text) {
    Unit u;
    u.lead = " ";
    u.text = std::move(text);
    return u;
  }

  // INSERT INTO table [(columns)] VALUES (one row).
  static bool IsOneRowInsert(const std::vector<Unit>& statement) {
    if (statement.size() < 4 || !IsKeyword(statement[0], "INSERT")) return false;
    const size_t values = statement.size() - 2;
    return IsKeyword(statement[values], "VALUES") && statement.back().kind == UnitKind::kGroup;
  }

  // Takes the table hints WITH (...) out of a statement and returns the table or alias whose
  // rows a hint locks until the end of the transaction (UPDLOCK, XLOCK), or "". SQLite needs no
  // lock of its own: a transaction of the engines holds the database's write lock from its
  // start. PostgreSQL locks the rows with SELECT ... FOR UPDATE OF the returned name.
  std::string TakeTableHints(std::vector<Unit>& statement) {
    static constexpr std::string_view kLocks[] = {"UPDLOCK", "XLOCK"};
    static constexpr std::string_view kNoEffect[] = {"NOLOCK", "READUNCOMMITTED", "READCOMMITTED",
                                                     "ROWLOCK", "PAGLOCK"};
    std::string locked;
    for (size_t k = 1; k < statement.size(); ++k) {
      const Unit& hint = statement[k];
      if (hint.kind != UnitKind::kCall || hint.upper != "WITH" ||
          statement[k - 1].kind != UnitKind::kName) {
        continue;
      }
      bool lock = false;
      for (const Arg& a : hint.args) {
        const std::string h = UpperAscii(TrimBlanks(a.text));
        if (OneOf(h, kLocks)) {
          lock = true;
        } else if (!OneOf(h, kNoEffect)) {
          Refuse(hint.text,
                 "of the table hints only UPDLOCK and XLOCK (a row lock until the end of the "
                 "transaction) and NOLOCK, READUNCOMMITTED, READCOMMITTED, ROWLOCK and PAGLOCK "
                 "are understood");
        }
      }
      if (lock && IsKeyword(statement[0], "SELECT")) {
        // The table, or its alias when the name before the hint is one.
        const Unit& named = statement[k - 1];
        const bool alias =
            named.one_part && k >= 2 &&
            (statement[k - 2].kind == UnitKind::kName || IsKeyword(statement[k - 2], "AS"));
        locked = alias ? named.text : QuoteName(named.parts.back());
      }
      statement.erase(statement.begin() + static_cast<std::ptrdiff_t>(k));
      --k;
    }
    return locked;
  }

  std::vector<Unit> RewriteCompound(std::vector<Unit> units) {
    std::vector<std::pair<size_t, size_t>> arms;
    size_t start = 0;
    for (size_t i = 0; i < units.size(); ++i) {
      if (IsKeyword(units[i], "UNION") || IsKeyword(units[i], "EXCEPT") ||
          IsKeyword(units[i], "INTERSECT")) {
        arms.push_back({start, i});
        start = i + 1;
        if (start < units.size() && IsKeyword(units[start], "ALL")) ++start;
      }
    }
    arms.push_back({start, units.size()});
    std::vector<Unit> out;
    size_t copied = 0;
    for (size_t a = 0; a < arms.size(); ++a) {
      for (; copied < arms[a].first; ++copied) out.push_back(std::move(units[copied]));
      std::string limit;
      std::vector<Unit> arm = RewriteSelect(units, arms[a].first, arms[a].second, limit);
      copied = arms[a].second;
      if (limit.empty()) {
        for (Unit& u : arm) out.push_back(std::move(u));
        continue;
      }
      if (arms.size() == 1) {
        for (Unit& u : arm) out.push_back(std::move(u));
        Unit l;
        l.lead = " ";
        l.text = "LIMIT " + limit;
        out.push_back(std::move(l));
        continue;
      }
      // In a compound select only the last arm may carry LIMIT; an arm with TOP becomes a
      // sub-select (SQLite) or a select in parentheses (PostgreSQL). An ORDER BY after the last
      // arm orders the whole compound and stays outside.
      size_t body_end = arm.size();
      if (a + 1 == arms.size()) {
        for (size_t k = 0; k < arm.size(); ++k) {
          if (IsKeyword(arm[k], "ORDER")) {
            body_end = k;
            break;
          }
        }
      }
      if (body_end == 0) {
        for (Unit& u : arm) out.push_back(std::move(u));
        continue;
      }
      Unit wrapped;
      wrapped.lead = arm[0].lead;
      const std::string body = arm[0].text + Join(arm, 1, body_end) + " LIMIT " + limit;
      wrapped.text = sqlite() ? "SELECT * FROM (" + body + ")" : "(" + body + ")";
      out.push_back(std::move(wrapped));
      for (size_t k = body_end; k < arm.size(); ++k) out.push_back(std::move(arm[k]));
    }
    return out;
  }

  // One arm [begin, end) of a select: TOP n is taken out (its count returned in limit) and the
  // select items "alias=expr" become "expr AS alias".
  std::vector<Unit> RewriteSelect(std::vector<Unit>& units, size_t begin, size_t end,
                                  std::string& limit) {
    std::vector<Unit> out;
    size_t select = begin;
    while (select < end && !IsKeyword(units[select], "SELECT")) ++select;
    if (select == end) {
      for (size_t k = begin; k < end; ++k) out.push_back(std::move(units[k]));
      return out;
    }
    size_t k = begin;
    for (; k <= select; ++k) out.push_back(std::move(units[k]));
    while (k < end && (IsKeyword(units[k], "DISTINCT") || IsKeyword(units[k], "ALL"))) {
      out.push_back(std::move(units[k++]));
    }
    if (k < end && IsKeyword(units[k], "TOP")) {
      const bool count = k + 1 < end && (units[k + 1].kind == UnitKind::kNumber ||
                                         units[k + 1].kind == UnitKind::kGroup);
      const std::string top = units[k].text + (k + 1 < end ? " " + units[k + 1].text : "");
      if (!count) Refuse(top, "TOP needs a count");
      if (units[k + 1].text.find('?') != std::string::npos) {
        Refuse(top, "the count of TOP must be written in the statement, not bound");
      }
      if (k + 2 < end && IsWord(units[k + 2], "PERCENT")) {
        Refuse(top + " PERCENT",
               engine() + " has no form of TOP ... PERCENT; select a number of rows");
      }
      if (k + 3 < end && IsWord(units[k + 2], "WITH") && IsWord(units[k + 3], "TIES")) {
        Refuse(top + " WITH TIES", engine() + " has no form of TOP ... WITH TIES");
      }
      limit = units[k + 1].text;
      k += 2;
    }
    size_t list_end = k;
    while (list_end < end && !(units[list_end].kind == UnitKind::kKeyword &&
                               OneOf(std::string_view(units[list_end].upper), kSelectListEnd))) {
      ++list_end;
    }
    for (size_t item = k; item < list_end;) {
      size_t stop = item;
      while (stop < list_end && !IsSymbol(units[stop], ",")) ++stop;
      const bool alias = stop - item >= 3 && units[item].kind == UnitKind::kName &&
                         units[item].one_part && IsSymbol(units[item + 1], "=");
      if (alias) {
        Unit expr = std::move(units[item + 2]);
        expr.lead = units[item].lead;
        out.push_back(std::move(expr));
        for (size_t m = item + 3; m < stop; ++m) out.push_back(std::move(units[m]));
        Unit as;
        as.lead = " ";
        as.text = "AS " + units[item].text;
        out.push_back(std::move(as));
      } else {
        for (size_t m = item; m < stop; ++m) out.push_back(std::move(units[m]));
      }
      if (stop < list_end) out.push_back(std::move(units[stop]));
      item = stop + 1;
    }
    for (k = list_end; k < end; ++k) out.push_back(std::move(units[k]));
    return out;
  }

  std::vector<Token> tokens_;
  std::vector<size_t> match_;     // "(" -> its ")"
  std::vector<size_t> case_end_;  // CASE -> its END
  int code_page_;
  const Catalog& catalog_;
  Target target_;
  bool skips_duplicates_ = false;  // see PostgresStatement
  std::vector<TableRef> tables_;
  std::vector<std::optional<std::map<std::string, ValueType>>> columns_;  // by table
};

}  // namespace

std::string QuoteSqliteName(std::string_view name) { return Enclose(name, '"', '"'); }

std::string TsqlToSqlite(std::string_view tsql, int code_page, const Catalog& catalog) {
  return Rewriter(tsql, code_page, catalog, Target::kSqlite).Run();
}

PostgresStatement TsqlToPostgres(std::string_view tsql, int code_page, const Catalog& catalog) {
  Rewriter rewriter(tsql, code_page, catalog, Target::kPostgres);
  PostgresStatement out;
  out.sql = rewriter.Run();
  out.duplicate_when_no_row = rewriter.SkipsDuplicates();
  return out;
}

std::string QuotePostgresName(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) c = LowerAscii(c);
  return Enclose(lower, '"', '"');
}

}  // namespace tessary::db
