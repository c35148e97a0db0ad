#include "dbaccess/sqlite/rewrite.h"

#include <string>
#include <vector>

#include "dbaccess/identifier.h"
#include "dbaccess/sql_lexer.h"

namespace tessary::db {
namespace {

constexpr std::string_view kName = "SQLite";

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
          ReadLikeClass(pattern, i, code_page, kName, construct, &j);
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
          Refuse(kName, construct,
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

// SQLite's forms of the T-SQL the system writes.
class SqliteRules : public RewriteRules {
 public:
  std::string_view EngineName() const override { return kName; }
  std::string QuoteName(std::string_view name) const override { return QuoteIdentifier(name); }
  std::string_view LocalTime() const override {
    return "strftime('%Y-%m-%d %H:%M:%f','now','localtime')";
  }
  std::string_view Version() const override { return "('SQLite ' || sqlite_version())"; }
  std::string_view IsNullFunction() const override { return "ifnull"; }
  std::string_view SubstringFunction() const override { return "substr"; }

  // Texts cut to their length (SQLite's CAST keeps them whole), decimals rounded to their
  // scale, dates kept as texts (SQLite's NUMERIC affinity would turn '2024-03-01' into 2024).
  std::string Cast(const std::string& value, const CastType& type) const override {
    switch (type.kind) {
      case CastType::Kind::kText:
        return "substr(CAST(" + value + " AS TEXT), 1, " + type.length + ")";
      case CastType::Kind::kLongText:
      case CastType::Kind::kDate:
        return "CAST(" + value + " AS TEXT)";
      case CastType::Kind::kDecimal:
        return "round(CAST(" + value + " AS REAL), " + type.scale + ")";
      case CastType::Kind::kNumber:
      case CastType::Kind::kOther:
        break;
    }
    return "CAST(" + value + " AS " + type.written + ")";
  }

  std::string AddDays(const std::string& date, std::string_view op,
                      const std::string& days) const override {
    return "strftime('%Y-%m-%d %H:%M:%f', julianday(" + date + ") " + std::string(op) + " (" +
           days + "))";
  }
  std::string_view ExclusiveOr() const override { return "^"; }

  // SQLite's LIKE matches % and _ without letter case as T-SQL does, but knows no classes: a
  // pattern with a [class] becomes x [NOT] GLOB '<the same without letter case>'.
  std::optional<LikeForm> Like(const LikeSite& site) const override {
    if (!site.with_class) return std::nullopt;
    LikeForm form;
    form.op = "GLOB";
    form.pattern = QuoteLiteral(LikeToGlob(site.value, site.code_page, site.construct));
    return form;
  }

  // In SQL Server every text compares under the database's collation, which ignores letter
  // case; in SQLite only a column carries its NOCASE, so a text computed from columns gets it
  // written.
  std::string_view ComputedTextSuffix() const override { return " COLLATE NOCASE"; }
  std::string LimitedArm(const std::string& body) const override {
    return "SELECT * FROM (" + body + ")";
  }
  // A transaction of the engines holds the database's write lock from its start.
  std::string RowLock(const std::string&) const override { return {}; }
  std::string_view OneRowInsertSuffix() const override { return {}; }
};

}  // namespace

const RewriteRules& SqliteRewriteRules() {
  static const SqliteRules rules;
  return rules;
}

std::string TsqlToSqlite(std::string_view tsql, int code_page, const Catalog& catalog) {
  return RewriteTsql(tsql, code_page, catalog, SqliteRewriteRules()).sql;
}

}  // namespace tessary::db
