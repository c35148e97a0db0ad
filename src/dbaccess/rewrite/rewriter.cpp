/*
 * Turns one T-SQL statement into another dialect's SQL, following the given RewriteRules. The
 * constructor tokenizes the text, pairs each "(" with its ")" and each CASE with its END, and
 * collects the tables the statement names. Run then rewrites the tokens level by level:
 * RewriteLevel folds tokens into units, rewriting each nested group or CASE body first. Each
 * level's units then pass through MergeCalls, RewriteChains, RewriteLikes, RewriteStatements and
 * TrimComparedLiterals, in that order. Column types are fetched from the catalog only when a step
 * asks for one, and are cached per table.
 */
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dbaccess/errors.h"
#include "dbaccess/rewrite/units.h"
#include "dbaccess/sql_lexer.h"
#include "platform/ascii.h"

namespace tessary::db {

// Always throws. The construct is trimmed of blanks, so its lead never shows: engine "X" and
// construct " a ^ b" give: cannot run "a ^ b" on the X engine: why.
void Refuse(std::string_view engine, std::string_view construct, std::string_view why) {
  throw DatabaseError("cannot run \"" + std::string(rewrite::TrimBlanks(construct)) + "\" on the " +
                      std::string(engine) + " engine: " + std::string(why));
}

std::string QuoteLiteral(std::string_view value) { return Enclose(value, '\'', '\''); }

// Reads the [class] whose "[" is at open, one character at a time by code page, so a multibyte
// character stays one entry. It sets *close to the index of the "]" and returns the characters in
// between. A leading ^ is skipped before ranges are checked. For example, "[^a-c]" gives
// {"^","a","-","c"} and *close = 5.
std::vector<std::string> ReadLikeClass(std::string_view pattern, size_t open, int code_page,
                                       std::string_view engine, std::string_view construct,
                                       size_t* close) {
  std::vector<std::string> chars;
  size_t j = open + 1;
  for (; j < pattern.size() && pattern[j] != ']'; j += CharLength(pattern, j, code_page)) {
    chars.emplace_back(pattern.substr(j, CharLength(pattern, j, code_page)));
  }
  // j reached the end of the pattern, so no "]" followed.
  if (j >= pattern.size()) Refuse(engine, construct, "a [ of the pattern has no closing ]");
  for (size_t k = !chars.empty() && chars[0] == "^" ? 1 : 0; k + 2 < chars.size(); ++k) {
    if (chars[k + 1] != "-") continue;
    if (chars[k].size() > 1 || chars[k + 2].size() > 1) {
      Refuse(engine, construct,
             "a range of the pattern has a character other than ASCII, whose order " +
                 std::string(engine) + " does not share with the database's collation");
    }
    // Steps over the dash and the upper end. In "[a-c-e]" the next k is 3, so "-e" is not read as
    // a second range that starts at c.
    k += 2;
  }
  *close = j;
  return chars;
}

namespace rewrite {

// Each unit's lead comes before its text, so joining all of a level's units gives back its
// spacing. When begin == end the result is empty.
std::string Join(const std::vector<Unit>& units, size_t begin, size_t end) {
  std::string out;
  for (size_t i = begin; i < end; ++i) out += units[i].lead + units[i].text;
  return out;
}

// Drops the first and last characters and reads each doubled quote as one: "'it''s'" gives it's. A
// text shorter than two characters gives an empty string.
std::string LiteralValue(std::string_view literal) {
  std::string out;
  for (size_t i = 1; i + 1 < literal.size(); ++i) {
    out += literal[i];
    if (literal[i] == '\'' && literal[i + 1] == '\'') ++i;
  }
  return out;
}

namespace {

// Marks a "(" or CASE that has no partner.
constexpr size_t kNone = static_cast<size_t>(-1);

// Words after a table name that are no alias of it.
constexpr std::string_view kNoAlias[] = {"WITH", "USING", "NATURAL", "OUTPUT", "WINDOW"};

// The units of one nesting level, plus the blanks and comments after its last unit, which have no
// unit to lead.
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

// Reads a statement into units, level by level, knowing the types of the columns of the tables
// it names; each level's units then go through the steps of expressions.cpp and statements.cpp.
class Rewriter {
 public:
  // Pairs brackets with a stack. An unclosed "(" keeps kNone and is then rewritten as a plain
  // symbol. Each END closes the latest open CASE. CollectTables reads only tokens_, which is
  // filled first.
  Rewriter(std::string_view sql, int code_page, const Catalog& catalog, const RewriteRules& rules)
      : tokens_(Tokenize(sql, code_page)),
        match_(tokens_.size(), kNone),
        case_end_(tokens_.size(), kNone),
        context_{rules, code_page},
        catalog_(catalog) {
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

  // The whole statement is one level; its trailing blanks and comments follow the joined units.
  std::string Run() {
    Level level = RewriteLevel(0, tokens_.size(), false);
    return Join(level.units, 0, level.units.size()) + level.trailing;
  }
  bool SkipsDuplicates() const { return skips_duplicates_; }

 private:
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
      // For FROM, this reads a comma-separated list: "FROM db.dbo.T AS t, U" gives {db, T, T} and
      // {"", U, ""}. The "&& ++k" steps past the comma and is always true.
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
        // A symbol right after the keyword, as in FROM (subquery), leaves the last part empty and
        // ends the list.
        if (parts.back().empty()) break;
        TableRef ref;
        ref.table = parts.back();
        // In db..T the empty middle part still counts, so the database is parts[0].
        if (parts.size() >= 3) ref.database = parts[parts.size() - 3];
        k = NextSignificant(k);
        if (k < tokens_.size() && tokens_[k].kind == TokenKind::kWord &&
            UpperAscii(tokens_[k].text) == "AS") {
          k = NextSignificant(k + 1);
        }
        if (k < tokens_.size() && IsNamePart(k)) {
          const std::string alias = UpperAscii(NameValue(tokens_[k]));
          // A quoted alias is taken even when it spells a keyword. An unquoted keyword or a word
          // of kNoAlias, as in T WITH (UPDLOCK), is not an alias.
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
      // A qualifier limits the search to tables whose alias or name matches it. Without one, every
      // collected table is searched.
      if (!qualifier.empty() && qualifier != ref.alias && qualifier != UpperAscii(ref.table)) {
        continue;
      }
      // tables_ does not change after the constructor. columns_ grows to its size once, and each
      // table's columns are fetched on first need.
      if (columns_.size() <= r) columns_.resize(tables_.size());
      if (!columns_[r]) columns_[r] = catalog_.columns(ref.database, ref.table);
      // The column is looked up under its upper-case name.
      const auto it = columns_[r]->find(column);
      if (it == columns_[r]->end()) continue;
      // Two tables that give the column different types make it unknown. The same type found twice
      // counts once.
      if (found && *found != it->second) return {};
      found = it->second;
    }
    return {found.value_or(ValueType::kUnknown), found == ValueType::kDate};
  }

  // Only a name with no type yet is looked up in the catalog. Every other unit keeps the type that
  // the steps gave it.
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
      // A "(" whose ")" is missing or lies beyond end is an ordinary symbol.
      if (t.kind == TokenKind::kSymbol && t.text == "(" && match_[i] != kNone && match_[i] < end) {
        const Unit* prev = level.units.empty() ? nullptr : &level.units.back();
        // A group after VALUES, or after a comma that follows such a group, is a row. So in VALUES
        // (1,'a '), (2,'b ') both rows are lists whose literals get trimmed.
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
        // A group of one unit, such as (x), takes that unit's type.
        if (inner.units.size() == 1) u.typed = TypeOf(inner.units[0]);
        u.args = SplitArgs(inner);
        // Searching from the end finds the last AS of this level. An AS inside nested parentheses
        // is already hidden within a group unit.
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
            // An N'...' literal loses its N.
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
              u.text = std::string(context_.rules.Version());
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
    // Calls are merged first, so a call becomes one typed operand before "+" is rewritten.
    // TrimComparedLiterals runs after RewriteLikes, which marks literal patterns kOther, so
    // patterns keep their blanks.
    MergeCalls(context_, level.units);
    level.units = RewriteChains(context_, type_of_, std::move(level.units));
    RewriteLikes(context_, level.units);
    level.units = RewriteStatements(context_, std::move(level.units), &skips_duplicates_);
    TrimComparedLiterals(level.units, list);
    // Only computed text units (calls, CASE, joined texts) get the suffix.
    if (const std::string_view suffix = context_.rules.ComputedTextSuffix(); !suffix.empty()) {
      for (Unit& u : level.units) {
        if (u.computed && u.typed.type == ValueType::kText) u.text += suffix;
      }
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

  // Splits at this level's commas. "()" still yields one argument with empty text. Only a one-unit
  // argument gets a type, and the level's trailing text joins the last argument.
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
          texts.back() = context_.rules.QuoteName(NameValue(t));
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
    // DB.dbo.T becomes catalog_.schema(DB) followed by ".T", .dbo.T becomes T, and dbo.T becomes
    // T. [dbo].T is kept as written, because its first part is quoted.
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
      // A quoted single name, such as [from], never becomes a keyword.
      if (!quoted_first && OneOf(u.upper, kKeywords)) {
        u.kind = UnitKind::kKeyword;
        u.parts.clear();
      }
    }
    return i;
  }

  std::vector<Token> tokens_;
  std::vector<size_t> match_;     // "(" -> its ")"
  std::vector<size_t> case_end_;  // CASE -> its END
  Context context_;
  const Catalog& catalog_;
  // The lambda captures this, so a copied Rewriter would still look types up in the original.
  const TypeSource type_of_ = [this](const Unit& u) { return TypeOf(u); };
  bool skips_duplicates_ = false;  // see RewrittenStatement
  std::vector<TableRef> tables_;
  // Indexed like tables_; empty until that table's columns are first needed.
  std::vector<std::optional<std::map<std::string, ValueType>>> columns_;  // by table
};

}  // namespace
}  // namespace rewrite

RewrittenStatement RewriteTsql(std::string_view tsql, int code_page, const Catalog& catalog,
                               const RewriteRules& rules) {
  // SkipsDuplicates is read after Run, because the flag is set while the statements are rewritten.
  rewrite::Rewriter rewriter(tsql, code_page, catalog, rules);
  RewrittenStatement out;
  out.sql = rewriter.Run();
  out.duplicate_when_no_row = rewriter.SkipsDuplicates();
  return out;
}

}  // namespace tessary::db
