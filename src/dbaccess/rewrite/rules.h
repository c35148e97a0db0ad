#pragma once

// The rewriter of the system's T-SQL into another dialect. It works on tokens (sql_lexer.h) so
// that string literals, quoted names and comments are never changed, and does what every
// dialect needs:
//   DB.dbo.T, DB..T          -> <schema of DB>.T   (DB.dbo.T.C -> <schema>.T.C)
//   .dbo.T, ..T, dbo.T       -> T                  (the connected database)
//   SELECT TOP n ...         -> SELECT ... LIMIT n (an arm of a UNION is wrapped, see LimitedArm)
//   getdate()                -> the local time (LocalTime)
//   getdate() - n            -> that time n days (or fractions of days) earlier; + n later
//   SELECT alias=expr        -> SELECT expr AS alias (at the start of a select item only)
//   @@version                -> a text naming the engine and its version
//   convert(type, x)         -> CAST(x AS type) as SQL Server computes it (Cast)
//   CAST(x AS type)
//   isnull, len, substring   -> the dialect's function, length(rtrim(...)), the dialect's
//   text + text              -> text || text (by the types of the operands, see below)
//   x LIKE p                 -> the dialect's match without letter case (Like)
//   T WITH (UPDLOCK)         -> T, the rows locked as the dialect locks them (RowLock)
//   [name]                   -> the dialect's quoted name;  N'...' -> '...';  :name -> ?
// Literals that are compared or stored lose their trailing blanks, as the engines keep texts.
//
// "+" joins texts when both operands are texts, adds days to getdate(), and adds numbers
// otherwise, as T-SQL decides by the operands' types. Types come from literals, functions, casts
// and the declared types of the columns of the tables the statement names (Catalog). Where the
// rewriter cannot tell, or T-SQL has a construct the engine cannot run (TOP n PERCENT, WITH TIES,
// convert with a style, a LIKE class it cannot match without case, a table hint other than a
// row lock), it raises DatabaseError naming the construct instead of writing a statement that
// would give other results.
//
// A dialect gives its forms as RewriteRules; the rewriter asks nothing else of it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dbaccess/dialect.h"

namespace tessary::db {

// A T-SQL type of CAST and CONVERT, by what SQL Server does with it.
struct CastType {
  enum class Kind {
    kText,      // char, varchar, nchar, nvarchar of a length: cut to it
    kLongText,  // of length max, text, ntext
    kDate,      // date, datetime, datetime2, smalldatetime, time, datetimeoffset
    kDecimal,   // decimal, numeric, money, smallmoney: rounded to the scale
    kNumber,    // int, bigint, smallint, tinyint, bit, float, real, integer
    kOther,
  };
  Kind kind = Kind::kOther;
  std::string name;              // upper case: "VARCHAR"
  std::string written;           // as written, without blanks around it: "varchar(10)"
  std::string length;            // kText: the number of characters
  std::string precision, scale;  // kDecimal
};

// x [NOT] LIKE pattern [ESCAPE e], as the rewriter found it.
struct LikeSite {
  bool negated = false;
  bool literal = false;     // the pattern is a string literal
  std::string value;        // its text (literal only)
  bool with_class = false;  // the literal holds a [class]
  bool escape = false;      // an ESCAPE follows
  int code_page = 0;
  std::string construct;  // "LIKE <pattern>" for messages
};

// What a dialect writes for a LIKE.
struct LikeForm {
  std::string operand_suffix;  // written after the matched text, which must stand before LIKE
  std::string op;              // replaces LIKE
  bool replaces_not = false;   // op includes the negation: NOT is dropped
  std::optional<std::string> pattern;  // replaces the pattern
  std::string pattern_suffix;          // written after the pattern
};

class RewriteRules {
 public:
  virtual ~RewriteRules() = default;
  // The engine's name in the messages of refused constructs.
  virtual std::string_view EngineName() const = 0;
  virtual std::string QuoteName(std::string_view name) const = 0;
  // What getdate() and @@version become.
  virtual std::string_view LocalTime() const = 0;
  virtual std::string_view Version() const = 0;
  // The names isnull and substring become; empty: as written.
  virtual std::string_view IsNullFunction() const = 0;
  virtual std::string_view SubstringFunction() const = 0;
  // CAST of value (rewritten already) to type.
  virtual std::string Cast(const std::string& value, const CastType& type) const = 0;
  // getdate() (date) plus or minus (op) a number of days.
  virtual std::string AddDays(const std::string& date, std::string_view op,
                              const std::string& days) const = 0;
  // The exclusive or of numbers (T-SQL's ^).
  virtual std::string_view ExclusiveOr() const = 0;
  // A LIKE in the dialect; nullopt to keep it as written. Raises DatabaseError for a pattern
  // it cannot match as T-SQL does.
  virtual std::optional<LikeForm> Like(const LikeSite& site) const = 0;
  // Written after a text the statement computes (a function's result, a CASE, a joined text),
  // so that it compares without letter case as SQL Server's texts do.
  virtual std::string_view ComputedTextSuffix() const = 0;
  // An arm of a compound select with its LIMIT (body: "SELECT ... LIMIT n").
  virtual std::string LimitedArm(const std::string& body) const = 0;
  // Appended to a SELECT that locks the rows of table (UPDLOCK); empty when the dialect's
  // transaction holds the lock already.
  virtual std::string RowLock(const std::string& table) const = 0;
  // Appended to a statement that is one INSERT of one row, so that a taken key skips the row
  // instead of failing (see RewrittenStatement); empty to keep the failure.
  virtual std::string_view OneRowInsertSuffix() const = 0;
};

// The statement rewritten by rules. Raises DatabaseError (see above).
RewrittenStatement RewriteTsql(std::string_view tsql, int code_page, const Catalog& catalog,
                               const RewriteRules& rules);

// Helpers of the rules.

// Raises the DatabaseError of a construct the engine cannot run: 'cannot run "<construct>" on
// the <engine> engine: <why>'.
[[noreturn]] void Refuse(std::string_view engine, std::string_view construct, std::string_view why);
// A text as an SQL literal: 'a''b'.
std::string QuoteLiteral(std::string_view value);
// The class of a T-SQL LIKE pattern that opens at pattern[open]: its characters (a double-byte
// character as one), up to the next ']' at *close. Refuses a class without ']' and a range
// whose ends are not ASCII.
std::vector<std::string> ReadLikeClass(std::string_view pattern, size_t open, int code_page,
                                       std::string_view engine, std::string_view construct,
                                       size_t* close);

}  // namespace tessary::db
