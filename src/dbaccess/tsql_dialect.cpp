#include "dbaccess/tsql_dialect.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "dbaccess/sql_lexer.h"
#include "platform/ascii.h"

namespace tessary::db {
namespace {

constexpr std::string_view kLocalTime = "strftime('%Y-%m-%d %H:%M:%f','now','localtime')";
constexpr std::string_view kVersion = "('SQLite ' || sqlite_version())";
constexpr size_t kNone = static_cast<size_t>(-1);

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

// Words that are never operands, names of functions or aliases.
constexpr std::string_view kKeywords[] = {
    "SELECT", "FROM",   "WHERE",  "AND",    "OR",        "NOT",      "ON",      "AS",
    "JOIN",   "LEFT",   "RIGHT",  "INNER",  "OUTER",     "FULL",     "CROSS",   "GROUP",
    "ORDER",  "BY",     "HAVING", "UNION",  "ALL",       "DISTINCT", "TOP",     "INSERT",
    "INTO",   "VALUES", "UPDATE", "SET",    "DELETE",    "CASE",     "WHEN",    "THEN",
    "ELSE",   "END",    "IS",     "NULL",   "LIKE",      "IN",       "BETWEEN", "EXISTS",
    "ASC",    "DESC",   "LIMIT",  "EXCEPT", "INTERSECT", "ESCAPE"};

// Functions whose result is a text, so "+" next to them joins texts.
constexpr std::string_view kTextFunctions[] = {
    "SUBSTR", "SUBSTRING", "LTRIM", "RTRIM", "TRIM",      "UPPER",   "LOWER",    "REPLACE",
    "CHAR",   "NCHAR",     "SPACE", "STR",   "REPLICATE", "REVERSE", "QUOTENAME"};

// Keywords that end the select list of a SELECT.
constexpr std::string_view kSelectListEnd[] = {"FROM",  "INTO",  "WHERE",  "GROUP",     "HAVING",
                                               "ORDER", "UNION", "EXCEPT", "INTERSECT", "LIMIT"};

constexpr std::string_view kChainBoundarySymbols[] = {",",  ";",  "=",  "<",  ">", "<>",
                                                      "<=", ">=", "!=", "!<", "!>"};
constexpr std::string_view kOperatorSymbols[] = {"*", "/", "%", "&", "|", "^", "+", "-", "~"};

enum class UnitKind { kKeyword, kName, kString, kNumber, kGroup, kCall, kSymbol, kOther };

struct Arg {
  std::string text;
  bool is_text = false;
};

// One token or one parenthesised group of the statement at a nesting level, already rewritten.
struct Unit {
  std::string lead;  // blanks and comments written before it
  std::string text;
  UnitKind kind = UnitKind::kOther;
  std::string upper;      // keyword or one-part name in upper case; symbol as written
  bool one_part = false;  // a name of one part: a candidate function name or alias
  bool is_text = false;   // the value is known to be a text
  std::string inner;       // kGroup: the text between the parentheses
  std::vector<Arg> args;   // kGroup: inner split at its top-level commas
  bool values_row = false;  // kGroup: a row of a VALUES list
};

struct Level {
  std::vector<Unit> units;
  std::string trailing;
};

std::string Join(const std::vector<Unit>& units, size_t begin, size_t end) {
  std::string out;
  for (size_t i = begin; i < end; ++i) out += units[i].lead + units[i].text;
  return out;
}

bool IsSymbol(const Unit& u, std::string_view s) {
  return u.kind == UnitKind::kSymbol && u.text == s;
}
bool IsKeyword(const Unit& u, std::string_view k) {
  return u.kind == UnitKind::kKeyword && u.upper == k;
}

constexpr std::string_view kComparisonSymbols[] = {"=", "<>", "<", ">", "<=", ">=", "!=", "!<", "!>"};

bool IsComparison(const Unit& u) {
  return u.kind == UnitKind::kSymbol && OneOf(std::string_view(u.text), kComparisonSymbols);
}

// The literal without the blanks before its closing quote. A doubled quote inside stays whole,
// since only blanks are dropped.
std::string TrimLiteral(std::string_view literal) {
  if (literal.size() < 2 || literal.back() != '\'') return std::string(literal);
  std::string_view body = literal.substr(1, literal.size() - 2);
  while (!body.empty() && body.back() == ' ') body.remove_suffix(1);
  return "'" + std::string(body) + "'";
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

// Units [begin, end) as one unit keeping the lead of the first.
Unit Merge(const std::vector<Unit>& units, size_t begin, size_t end, bool parenthesise) {
  Unit u;
  u.lead = units[begin].lead;
  u.text = units[begin].text + Join(units, begin + 1, end);
  if (parenthesise) u.text = "(" + u.text + ")";
  u.is_text = end - begin == 1 && units[begin].is_text;
  return u;
}

// CAST target type for a T-SQL type: SQLite keeps dates as texts, and its NUMERIC affinity would
// turn '2024-03-01' into 2024.
std::string CastType(std::string_view type) {
  const std::string upper = UpperAscii(type);
  if (upper.starts_with("DATE") || upper.starts_with("SMALLDATETIME") ||
      upper.starts_with("TIME")) {
    return "TEXT";
  }
  return std::string(type);
}

bool IsTextType(std::string_view type) {
  const std::string upper = UpperAscii(type);
  return upper.find("CHAR") != std::string::npos || upper.find("TEXT") != std::string::npos ||
         CastType(type) == "TEXT";
}

class Rewriter {
 public:
  Rewriter(std::string_view sql, int code_page, const SchemaResolver& schema)
      : tokens_(Tokenize(sql, code_page)), match_(tokens_.size(), kNone), schema_(schema) {
    std::vector<size_t> open;
    for (size_t i = 0; i < tokens_.size(); ++i) {
      if (tokens_[i].kind != TokenKind::kSymbol) continue;
      if (tokens_[i].text == "(") {
        open.push_back(i);
      } else if (tokens_[i].text == ")" && !open.empty()) {
        match_[open.back()] = i;
        open.pop_back();
      }
    }
  }

  std::string Run() {
    Level level = RewriteLevel(0, tokens_.size(), false);
    return Join(level.units, 0, level.units.size()) + level.trailing;
  }

 private:
  bool IsNamePart(size_t i) const {
    return tokens_[i].kind == TokenKind::kWord || tokens_[i].kind == TokenKind::kQuotedName;
  }
  bool IsDot(size_t i) const {
    return tokens_[i].kind == TokenKind::kSymbol && tokens_[i].text == ".";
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
            (IsKeyword(*prev, "VALUES") ||
             (IsSymbol(*prev, ",") && level.units.size() >= 2 &&
              level.units[level.units.size() - 2].values_row));
        const bool in_list = prev != nullptr && IsKeyword(*prev, "IN");
        Level inner = RewriteLevel(i + 1, match_[i], values_row || in_list);
        u.kind = UnitKind::kGroup;
        u.values_row = values_row;
        u.inner = Join(inner.units, 0, inner.units.size()) + inner.trailing;
        u.text = "(" + u.inner + ")";
        u.is_text = inner.units.size() == 1 && inner.units[0].is_text;
        u.args = SplitArgs(inner);
        i = match_[i] + 1;
      } else if (IsNamePart(i) ||
                 (IsDot(i) && i + 1 < end && (IsNamePart(i + 1) || IsDot(i + 1)))) {
        i = CollectName(i, end, u);
      } else {
        switch (t.kind) {
          case TokenKind::kString:
            u.kind = UnitKind::kString;
            u.text = std::string(t.text.front() == '\'' ? t.text : t.text.substr(1));
            u.is_text = true;
            // Without the N of N'b', 'a'N'b' would read as the one literal 'a''b'.
            if (u.lead.empty() && !level.units.empty() && level.units.back().text.ends_with('\'')) {
              u.lead = " ";
            }
            break;
          case TokenKind::kPlaceholder:
            u.text = "?";
            break;
          case TokenKind::kVariable:
            u.text = UpperAscii(t.text) == "@@VERSION" ? std::string(kVersion) : std::string(t.text);
            u.is_text = UpperAscii(t.text) == "@@VERSION";
            break;
          case TokenKind::kNumber:
            u.kind = UnitKind::kNumber;
            u.text = std::string(t.text);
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
    level.units = RewriteStatements(std::move(level.units));
    TrimComparedLiterals(level.units, list);
    return level;
  }

  static std::vector<Arg> SplitArgs(const Level& inner) {
    std::vector<Arg> args;
    size_t start = 0;
    for (size_t i = 0; i <= inner.units.size(); ++i) {
      if (i < inner.units.size() && !IsSymbol(inner.units[i], ",")) continue;
      Arg arg;
      arg.text = Join(inner.units, start, i);
      arg.is_text = i - start == 1 && inner.units[start].is_text;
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
          texts.back() = QuoteSqliteName(NameValue(t));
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
      u.text = values[0].empty() ? join_from(2) : schema_(values[0]) + "." + join_from(2);
    } else if (parts >= 2 && !quoted_first && UpperAscii(values[0]) == "DBO" && !values[1].empty()) {
      u.text = join_from(1);
    } else {
      u.text = join_from(0);
    }
    u.kind = UnitKind::kName;
    if (parts == 1) {
      u.upper = UpperAscii(values[0]);
      u.one_part = true;
      if (!quoted_first && OneOf(u.upper, kKeywords)) u.kind = UnitKind::kKeyword;
    }
    return i;
  }

  // A one-part name followed by a group is a function call; the T-SQL functions SQLite lacks are
  // rewritten here.
  static void MergeCalls(std::vector<Unit>& units) {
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
      if (f == "ISNULL" || f == "IFNULL" || f == "COALESCE") {
        if (f == "ISNULL") text = "ifnull" + group.lead + group.text;
        call.is_text = std::any_of(group.args.begin(), group.args.end(),
                                   [](const Arg& a) { return a.is_text; });
      } else if (f == "SUBSTRING") {
        text = "substr" + group.lead + group.text;
        call.is_text = true;
      } else if (f == "LEN") {
        // LEN does not count trailing blanks.
        text = "length" + group.lead + "(rtrim(" + group.inner + "))";
      } else if (f == "CONVERT" && group.args.size() == 2) {
        const std::string_view type = TrimBlanks(group.args[0].text);
        text =
            "CAST(" + std::string(TrimBlanks(group.args[1].text)) + " AS " + CastType(type) + ")";
        call.is_text = IsTextType(type);
      } else if (f == "GETDATE" && TrimBlanks(group.inner).empty()) {
        text = std::string(kLocalTime);
      } else if (f == "CAST") {
        const std::string upper = UpperAscii(group.inner);
        const size_t as = upper.rfind(" AS ");
        call.is_text =
            as != std::string::npos && IsTextType(std::string_view(upper).substr(as + 4));
      } else {
        call.is_text = OneOf(f, kTextFunctions);
      }
      call.text = std::move(text);
      out.push_back(std::move(call));
      ++i;
    }
    units = std::move(out);
  }

  static bool IsChainBoundary(const Unit& u) {
    if (u.kind == UnitKind::kKeyword) return true;
    return u.kind == UnitKind::kSymbol && OneOf(std::string_view(u.text), kChainBoundarySymbols);
  }
  static bool IsOperator(const Unit& u) {
    return u.kind == UnitKind::kSymbol && OneOf(std::string_view(u.text), kOperatorSymbols);
  }

  // "+" joins texts in T-SQL when an operand is a text; SQLite writes that "||". Once a "+" has
  // joined texts, the rest of the chain works on a text too (T-SQL evaluates left to right).
  static std::vector<Unit> RewriteChains(std::vector<Unit> units) {
    std::vector<Unit> out;
    out.reserve(units.size());
    for (size_t i = 0; i < units.size();) {
      if (IsChainBoundary(units[i])) {
        out.push_back(std::move(units[i++]));
        continue;
      }
      size_t j = i;
      while (j < units.size() && !IsChainBoundary(units[j])) ++j;
      RewriteChain(units, i, j, out);
      i = j;
    }
    return out;
  }

  static void RewriteChain(std::vector<Unit>& units, size_t begin, size_t end,
                           std::vector<Unit>& out) {
    // Terms are [start, stop) ranges separated by binary + and -.
    std::vector<std::pair<size_t, size_t>> terms{{begin, begin}};
    std::vector<size_t> ops;
    for (size_t k = begin; k < end; ++k) {
      const bool additive = IsSymbol(units[k], "+") || IsSymbol(units[k], "-");
      if (additive && terms.back().second > terms.back().first &&
          !IsOperator(units[terms.back().second - 1])) {
        ops.push_back(k);
        terms.push_back({k + 1, k + 1});
      } else {
        terms.back().second = k + 1;
      }
    }
    const auto is_text = [&](size_t t) {
      return terms[t].second - terms[t].first == 1 && units[terms[t].first].is_text;
    };
    std::vector<bool> concat(ops.size(), false);
    bool running = is_text(0);
    bool any = false;
    for (size_t k = 0; k < ops.size(); ++k) {
      concat[k] = units[ops[k]].text == "+" && (running || is_text(k + 1));
      running = running || concat[k];
      any = any || concat[k];
    }
    const bool empty_term =
        std::any_of(terms.begin(), terms.end(), [](const auto& t) { return t.first == t.second; });
    if (!any || empty_term) {
      for (size_t k = begin; k < end; ++k) out.push_back(std::move(units[k]));
      return;
    }
    // SQLite's || binds tighter than any arithmetic operator, so compound operands get parentheses.
    const auto operand = [&](size_t t) {
      return Merge(units, terms[t].first, terms[t].second, terms[t].second - terms[t].first > 1);
    };
    Unit acc = concat[0] ? operand(0) : Merge(units, terms[0].first, terms[0].second, false);
    bool arithmetic = false;
    for (size_t k = 0; k < ops.size(); ++k) {
      if (concat[k]) {
        if (arithmetic) acc.text = "(" + acc.text + ")";
        const Unit rhs = operand(k + 1);
        acc.text += units[ops[k]].lead + "||" + rhs.lead + rhs.text;
        arithmetic = false;
      } else {
        acc.text += Join(units, ops[k], terms[k + 1].second);
        arithmetic = true;
      }
    }
    acc.kind = UnitKind::kOther;
    acc.is_text = true;
    out.push_back(std::move(acc));
  }

  // Statements are split at ";", compound selects at UNION, EXCEPT and INTERSECT.
  static std::vector<Unit> RewriteStatements(std::vector<Unit> units) {
    std::vector<Unit> out;
    out.reserve(units.size() + 2);
    size_t start = 0;
    for (size_t i = 0; i <= units.size(); ++i) {
      if (i < units.size() && !IsSymbol(units[i], ";")) continue;
      std::vector<Unit> statement(std::make_move_iterator(units.begin() + start),
                                  std::make_move_iterator(units.begin() + i));
      for (Unit& u : RewriteCompound(std::move(statement))) out.push_back(std::move(u));
      if (i < units.size()) out.push_back(std::move(units[i]));
      start = i + 1;
    }
    return out;
  }

  static std::vector<Unit> RewriteCompound(std::vector<Unit> units) {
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
      // sub-select. An ORDER BY after the last arm orders the whole compound and stays outside.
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
      Unit wrapped = Merge(arm, 0, body_end, false);
      wrapped.text = "SELECT * FROM (" + wrapped.text + " LIMIT " + limit + ")";
      out.push_back(std::move(wrapped));
      for (size_t k = body_end; k < arm.size(); ++k) out.push_back(std::move(arm[k]));
    }
    return out;
  }

  // One arm [begin, end) of a select: TOP n is taken out (its count returned in limit) and the
  // select items "alias=expr" become "expr AS alias".
  static std::vector<Unit> RewriteSelect(std::vector<Unit>& units, size_t begin, size_t end,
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
    if (k + 1 < end && IsKeyword(units[k], "TOP") &&
        (units[k + 1].kind == UnitKind::kNumber || units[k + 1].kind == UnitKind::kGroup) &&
        units[k + 1].text.find('?') == std::string::npos) {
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
  std::vector<size_t> match_;
  const SchemaResolver& schema_;
};

}  // namespace

std::string QuoteSqliteName(std::string_view name) { return Enclose(name, '"', '"'); }

std::string TsqlToSqlite(std::string_view tsql, int code_page, const SchemaResolver& schema) {
  return Rewriter(tsql, code_page, schema).Run();
}

}  // namespace tessary::db
