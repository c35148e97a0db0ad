#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dbaccess/rewrite/units.h"
#include "platform/ascii.h"

namespace tessary::db::rewrite {
namespace {

// Functions whose result is a text, so "+" next to them joins texts.
constexpr std::string_view kTextFunctions[] = {
    "SUBSTR", "SUBSTRING", "LTRIM", "RTRIM", "TRIM",      "UPPER",   "LOWER",    "REPLACE",
    "CHAR",   "NCHAR",     "SPACE", "STR",   "REPLICATE", "REVERSE", "QUOTENAME"};
// Functions whose result is a number.
constexpr std::string_view kNumberFunctions[] = {
    "LEN",     "DATALENGTH", "COUNT",     "SUM",      "AVG",   "ABS",     "ROUND",
    "CEILING", "FLOOR",      "POWER",     "SQRT",     "SIGN",  "YEAR",    "MONTH",
    "DAY",     "DATEDIFF",   "CHARINDEX", "PATINDEX", "ASCII", "UNICODE", "LENGTH"};

constexpr std::string_view kChainBoundarySymbols[] = {",",  ";",  "=",  "<",  ">", "<>",
                                                      "<=", ">=", "!=", "!<", "!>"};
constexpr std::string_view kComparisonSymbols[] = {
    "=", "<>", "<", ">", "<=", ">=", "!=", "!<", "!>"};
// Operators of the lowest arithmetic level of T-SQL, evaluated left to right.
constexpr std::string_view kAdditiveSymbols[] = {"+", "-", "&", "|", "^"};
constexpr std::string_view kMultiplicativeSymbols[] = {"*", "/", "%"};
constexpr std::string_view kUnarySymbols[] = {"+", "-", "~"};

bool IsComparison(const Unit& u) { return IsSymbolIn(u, kComparisonSymbols); }

// The literal without the blanks before its closing quote. A doubled quote inside stays whole,
// since only blanks are dropped.
std::string TrimLiteral(std::string_view literal) {
  if (literal.size() < 2 || literal.back() != '\'') return std::string(literal);
  std::string_view body = literal.substr(1, literal.size() - 2);
  while (!body.empty() && body.back() == ' ') body.remove_suffix(1);
  return "'" + std::string(body) + "'";
}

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

}  // namespace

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

namespace {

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

// CHAR and VARCHAR without a length hold 30 characters in CAST and CONVERT.
constexpr std::string_view kDefaultTextLength = "30";

// What SQL Server does with a type of CAST and CONVERT, and the type of the result.
CastType ClassifyCast(std::string_view type, Typed& typed) {
  const TypeName t = ParseType(type);
  CastType out;
  out.name = t.name;
  out.written = std::string(TrimBlanks(type));
  static constexpr std::string_view kTexts[] = {"CHAR", "VARCHAR", "NCHAR", "NVARCHAR"};
  static constexpr std::string_view kDates[] = {"DATE",          "DATETIME", "DATETIME2",
                                                "SMALLDATETIME", "TIME",     "DATETIMEOFFSET"};
  static constexpr std::string_view kDecimals[] = {"DECIMAL", "NUMERIC", "MONEY", "SMALLMONEY"};
  static constexpr std::string_view kNumbers[] = {"INT", "BIGINT", "SMALLINT", "TINYINT",
                                                  "BIT", "FLOAT",  "REAL",     "INTEGER"};
  if (OneOf(t.name, kTexts)) {
    typed = {ValueType::kText, false};
    out.length = t.params.empty() ? std::string(kDefaultTextLength) : UpperAscii(t.params[0]);
    out.kind = out.length == "MAX" ? CastType::Kind::kLongText : CastType::Kind::kText;
  } else if (t.name == "TEXT" || t.name == "NTEXT") {
    typed = {ValueType::kText, false};
    out.kind = CastType::Kind::kLongText;
  } else if (OneOf(t.name, kDates)) {
    typed = {ValueType::kDate, false};
    out.kind = CastType::Kind::kDate;
  } else if (OneOf(t.name, kDecimals)) {
    typed = {ValueType::kNumber, false};
    out.kind = CastType::Kind::kDecimal;
    out.scale = t.name.ends_with("MONEY") ? "4" : t.params.size() > 1 ? t.params[1] : "0";
    out.precision = t.name == "MONEY"        ? "19"
                    : t.name == "SMALLMONEY" ? "10"
                    : t.params.empty()       ? "18"
                                             : t.params[0];
  } else if (OneOf(t.name, kNumbers)) {
    typed = {ValueType::kNumber, false};
    out.kind = CastType::Kind::kNumber;
  }
  return out;
}

// The rewriting of the expressions of one nesting level.
class ExpressionRewriter {
 public:
  ExpressionRewriter(const Context& context, const TypeSource& type_of)
      : context_(context), type_of_(type_of) {}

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
        if (f == "ISNULL") {
          text = std::string(context_.rules.IsNullFunction()) + group.lead + group.text;
        }
        for (const Arg& a : group.args) {
          if (a.typed.type == ValueType::kUnknown) continue;
          call.typed = a.typed;
          break;
        }
      } else if (f == "SUBSTRING") {
        if (const std::string_view substring = context_.rules.SubstringFunction();
            !substring.empty()) {
          text = std::string(substring) + group.lead + group.text;
        }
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
        text = Cast(group.args[1].text, group.args[0].text, call.typed);
      } else if (f == "CAST" && !group.cast_type.empty()) {
        text = Cast(group.cast_value, group.cast_type, call.typed);
      } else if (f == "GETDATE" && TrimBlanks(group.inner).empty()) {
        text = std::string(context_.rules.LocalTime());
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
        text = context_.rules.AddDays(date, op, days);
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
      if (const std::string_view xor_op = context_.rules.ExclusiveOr(); op == "^" && xor_op != op) {
        text += units[ops[n]].lead + std::string(xor_op) + units[rhs_term.first].lead + rhs_text;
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

  // x [NOT] LIKE p [ESCAPE e] in the dialect's form (RewriteRules::Like).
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
      const bool negated = i > 0 && IsKeyword(units[i - 1], "NOT");
      const std::optional<LikeForm> form = context_.rules.Like(
          {negated, literal, value, with_class, escape, context_.code_page, construct});
      if (!form) continue;
      if (!form->operand_suffix.empty()) {
        const size_t operand = negated ? i - 2 : i - 1;
        if (i < (negated ? 2u : 1u) || !IsOperand(units[operand])) {
          Refuse(construct, "the text it matches must stand before LIKE");
        }
        units[operand].text += form->operand_suffix;
      }
      if (negated && form->replaces_not) {
        units[i - 1].text.clear();
        units[i - 1].lead.clear();
      }
      units[i].text = form->op;
      if (form->pattern) pattern.text = *form->pattern;
      pattern.text += form->pattern_suffix;
      if (literal) pattern.kind = UnitKind::kOther;  // a pattern, not a text to trim
    }
  }

 private:
  // CAST and CONVERT of value to type as SQL Server computes it, in the dialect's form.
  std::string Cast(std::string_view value, std::string_view type, Typed& typed) const {
    return context_.rules.Cast(std::string(TrimBlanks(value)), ClassifyCast(type, typed));
  }
  std::string engine() const { return context_.engine(); }
  [[noreturn]] void Refuse(std::string_view construct, std::string_view why) const {
    context_.Refuse(construct, why);
  }
  Typed TypeOf(const Unit& u) const { return type_of_(u); }

  const Context& context_;
  const TypeSource& type_of_;
};

}  // namespace

void MergeCalls(const Context& context, std::vector<Unit>& units) {
  const TypeSource none = [](const Unit& u) { return u.typed; };
  ExpressionRewriter(context, none).MergeCalls(units);
}

std::vector<Unit> RewriteChains(const Context& context, const TypeSource& type_of,
                                std::vector<Unit> units) {
  return ExpressionRewriter(context, type_of).RewriteChains(std::move(units));
}

void RewriteLikes(const Context& context, std::vector<Unit>& units) {
  const TypeSource none = [](const Unit& u) { return u.typed; };
  ExpressionRewriter(context, none).RewriteLikes(units);
}

}  // namespace tessary::db::rewrite
