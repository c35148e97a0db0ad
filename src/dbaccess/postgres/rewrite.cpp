#include "dbaccess/postgres/rewrite.h"

#include <string>

#include "dbaccess/identifier.h"
#include "dbaccess/sql_lexer.h"
#include "platform/ascii.h"

namespace tessary::db {
namespace {

constexpr std::string_view kName = "PostgreSQL";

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
      for (const std::string& item : ReadLikeClass(pattern, i, code_page, kName, construct, &j)) {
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

// PostgreSQL's forms of the T-SQL the system writes.
class PostgresRules : public RewriteRules {
 public:
  std::string_view EngineName() const override { return kName; }
  std::string QuoteName(std::string_view name) const override { return QuotePostgresName(name); }
  // getdate() is the time of the statement, as the server's local time (its TimeZone setting).
  std::string_view LocalTime() const override {
    return "CAST(statement_timestamp() AS timestamp(3))";
  }
  std::string_view Version() const override { return "version()"; }
  std::string_view IsNullFunction() const override { return "coalesce"; }
  std::string_view SubstringFunction() const override { return {}; }

  // The T-SQL types by their PostgreSQL names; texts to varchar(n), which cuts them, never
  // padded to char(n), since trailing blanks never count; dates to timestamps.
  std::string Cast(const std::string& value, const CastType& type) const override {
    const auto cast = [&value](std::string_view to) {
      return "CAST(" + value + " AS " + std::string(to) + ")";
    };
    switch (type.kind) {
      case CastType::Kind::kText:
        return cast("varchar(" + type.length + ")");
      case CastType::Kind::kLongText:
        return cast("text");
      case CastType::Kind::kDate:
        if (type.name == "DATE") return cast("date");
        if (type.name == "TIME") return cast("time");
        if (type.name == "DATETIMEOFFSET") return cast("timestamptz");
        return cast(type.name == "SMALLDATETIME" ? "timestamp(0)" : "timestamp(3)");
      case CastType::Kind::kDecimal:
        return cast("numeric(" + type.precision + "," + type.scale + ")");
      case CastType::Kind::kNumber:
        if (type.name == "TINYINT" || type.name == "BIT") return cast("smallint");
        if (type.name == "FLOAT") return cast("double precision");
        break;
      case CastType::Kind::kOther:
        break;
    }
    return cast(type.written);
  }

  std::string AddDays(const std::string& date, std::string_view op,
                      const std::string& days) const override {
    return "(" + date + " " + std::string(op) + " (" + days + ") * interval '1 day')";
  }
  // PostgreSQL's ^ raises to a power; # is its exclusive or.
  std::string_view ExclusiveOr() const override { return "#"; }

  // LIKE cannot use the columns' collation, which is not deterministic, so x [NOT] LIKE p ->
  // x COLLATE "und-x-icu" [NOT] ILIKE p ESCAPE '' (T-SQL has no escape character unless one is
  // named), and a pattern with a [class] becomes a regular expression matched with [!]~*.
  std::optional<LikeForm> Like(const LikeSite& site) const override {
    LikeForm form;
    // A deterministic collation that folds every letter the way ILIKE and ~* need.
    form.operand_suffix = " COLLATE \"und-x-icu\"";
    form.replaces_not = true;
    if (site.with_class) {
      form.op = site.negated ? "!~*" : "~*";
      form.pattern = QuoteLiteral(LikeToRegex(site.value, site.code_page, site.construct));
    } else {
      form.op = site.negated ? "NOT ILIKE" : "ILIKE";
      if (!site.escape) form.pattern_suffix = " ESCAPE ''";
    }
    return form;
  }

  // A computed text keeps the collation of the columns it comes from.
  std::string_view ComputedTextSuffix() const override { return {}; }
  std::string LimitedArm(const std::string& body) const override { return "(" + body + ")"; }
  std::string RowLock(const std::string& table) const override { return "FOR UPDATE OF " + table; }
  // A failed statement would end the whole transaction on PostgreSQL, where SQL Server lets the
  // caller go on (and renumber).
  std::string_view OneRowInsertSuffix() const override { return "ON CONFLICT DO NOTHING"; }
};

}  // namespace

std::string QuotePostgresName(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) c = LowerAscii(c);
  return QuoteIdentifier(lower);
}

const RewriteRules& PostgresRewriteRules() {
  static const PostgresRules rules;
  return rules;
}

RewrittenStatement TsqlToPostgres(std::string_view tsql, int code_page, const Catalog& catalog) {
  return RewriteTsql(tsql, code_page, catalog, PostgresRewriteRules());
}

}  // namespace tessary::db
