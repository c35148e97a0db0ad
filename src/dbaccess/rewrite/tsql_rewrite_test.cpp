/*
 * Tests RewriteTsql through TsqlToSqlite, whose text is compared, and TsqlToPostgres, whose
 * RewrittenStatement gives both sql and duplicate_when_no_row. Both use a fixed Catalog in which
 * PLAT is the connected database and only T and U have columns, so the type of any other column is
 * unknown. Most tests are tables of T-SQL and the expected text, each checked under SCOPED_TRACE
 * so that a failure names its input. Refused forms are matched by a substring of the DatabaseError
 * message, and the last test checks the lexer's placeholder functions on their own.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbaccess/identifier.h"
#include "dbaccess/postgres/rewrite.h"
#include "dbaccess/sql_lexer.h"
#include "dbaccess/sqlite/rewrite.h"
#include "dbaccess/vlado.h"

namespace tessary::db {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

// The connected database is PLAT; every other database is attached under its own quoted name.
// Tables T and U exist in every database.
const Catalog kCatalog{
    [](const std::string& database) {
      // "main" for PLAT and the quoted name for any other, so "D1.dbo.T" becomes "\"D1\".T" and
      // "PLAT.dbo.T" becomes "main.T".
      return database == "PLAT" ? "main" : QuoteIdentifier(database);
    },
    [](const std::string&, const std::string& table) -> std::map<std::string, ValueType> {
      constexpr auto kText = ValueType::kText, kNumber = ValueType::kNumber;
      if (table == "T") {
        return {{"A", kText},   {"B", kText},   {"C", kText},           {"N", kNumber},
                {"M", kNumber}, {"X", kNumber}, {"D", ValueType::kDate}};
      }
      if (table == "U") return {{"B", kText}, {"C", kNumber}};
      return {};
    }};

// Code page 936 unless a test names another; the double-byte cases depend on it.
std::string Rewrite(std::string_view sql, int code_page = 936) {
  return TsqlToSqlite(sql, code_page, kCatalog);
}

struct Case {
  std::string_view tsql;
  std::string_view sqlite;
};

TEST(TsqlDialectTest, RewritesQualifiedNames) {
  // "dbo" goes in any letter case, while the database keeps its own case inside quotes, and a '"'
  // in a bracketed name is doubled. Decimals such as .5 and two-part names such as a.b are not
  // taken for databases.
  constexpr Case kCases[] = {
      {"SELECT * FROM D1.dbo.ACRTA", "SELECT * FROM \"D1\".ACRTA"},
      {"SELECT * FROM D1..ACRTA A", "SELECT * FROM \"D1\".ACRTA A"},
      {"SELECT * FROM d1.DBO.ACRTA", "SELECT * FROM \"d1\".ACRTA"},
      {"SELECT * FROM .dbo.ADMMF", "SELECT * FROM ADMMF"},
      {"SELECT * FROM ..ADMMQ AS ADMMQ", "SELECT * FROM ADMMQ AS ADMMQ"},
      {"SELECT * FROM PLAT.dbo.VLTMC", "SELECT * FROM main.VLTMC"},
      {"SELECT * FROM dbo.VLTMC", "SELECT * FROM VLTMC"},
      {"SELECT COPMA.MA003 CMA003, CMSNA.* FROM D1.dbo.COPMA COPMA",
       "SELECT COPMA.MA003 CMA003, CMSNA.* FROM \"D1\".COPMA COPMA"},
      {"SELECT D1.dbo.T.C, D1..T.*, [D 2].dbo.[T].C FROM D1.dbo.T",
       "SELECT \"D1\".T.C, \"D1\".T.*, \"D 2\".\"T\".C FROM \"D1\".T"},
      {"SELECT * FROM [D\"x].dbo.T", "SELECT * FROM \"D\"\"x\".T"},
      {"SELECT 1.5, .5, a.b FROM t", "SELECT 1.5, .5, a.b FROM t"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.tsql);
    EXPECT_EQ(Rewrite(c.tsql), c.sqlite);
  }
}

TEST(TsqlDialectTest, RewritesFunctionsOperatorsAndSelectItems) {
  // Computed texts, such as the results of isnull, substring, a cast to text or a join with ||,
  // get COLLATE NOCASE; len becomes length(rtrim(...)), and "a::b" is not a placeholder.
  constexpr Case kCases[] = {
      {" UPDATE D1.dbo.ACRTA SET COMPANY='C', MODIFIER='U', MODI_DATE='2024',  "
       "FLAG=(convert(int,D1.dbo.ACRTA.FLAG))%999+1, TA017=:TA017 WHERE TA001=:TA001 ",
       " UPDATE \"D1\".ACRTA SET COMPANY='C', MODIFIER='U', MODI_DATE='2024',  "
       "FLAG=(CAST(\"D1\".ACRTA.FLAG AS int))%999+1, TA017=? WHERE TA001=? "},
      {"Select TODAY=getdate()", "Select strftime('%Y-%m-%d %H:%M:%f','now','localtime') AS TODAY"},
      {" select SQLVERSION=@@version ", " select ('SQLite ' || sqlite_version()) AS SQLVERSION "},
      {"SELECT A, B = C + 1, [X]=D FROM T", "SELECT A, C + 1 AS B, D AS \"X\" FROM T"},
      {"SELECT isnull(A,'') , len(B), SUBSTRING(C,1,2) FROM T",
       "SELECT ifnull(A,'') COLLATE NOCASE , length(rtrim(B)), substr(C,1,2) COLLATE NOCASE "
       "FROM T"},
      {"SELECT convert(varchar(10), X) + 'a', convert(datetime, '2024-03-01') FROM T",
       "SELECT (substr(CAST(X AS TEXT), 1, 10) || 'a') COLLATE NOCASE, CAST('2024-03-01' AS TEXT) "
       "FROM T"},
      {"SELECT 'A' + B + C, A + B, 1 + 2 FROM T",
       "SELECT ('A' || B || C) COLLATE NOCASE, (A || B) COLLATE NOCASE, 1 + 2 FROM T"},
      {"SELECT rtrim(A) + B, X*2 + '1', 'n' + (A + 'b') FROM T",
       "SELECT (rtrim(A) || B) COLLATE NOCASE, X*2 + '1', ('n' || ((A || 'b') COLLATE NOCASE)) "
       "COLLATE NOCASE FROM T"},
      {"UPDATE T SET A = B + 'x' WHERE C = N + 1",
       "UPDATE T SET A = (B || 'x') COLLATE NOCASE WHERE C = N + 1"},
      {"SELECT [TG001], [a]]b], N'abc' FROM [COPTG]",
       "SELECT \"TG001\", \"a]b\", 'abc' FROM \"COPTG\""},
      {"SELECT a::b, :p1, :P1 FROM T WHERE x=:p_2", "SELECT a::b, ?, ? FROM T WHERE x=?"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.tsql);
    EXPECT_EQ(Rewrite(c.tsql), c.sqlite);
  }
}

// A text computed from columns gets NOCASE written: only columns carry it in SQLite, while every
// text of the database compares without case in SQL Server.
TEST(TsqlDialectTest, PlusJoinsTextsOnlyWhenBothOperandsAreTexts) {
  // A, B and C of T are texts and N, M and X are numbers, found through bare names, table names,
  // aliases and names qualified by database. A parenthesised join or a CASE gets its own COLLATE
  // before the outer one. In the last case SQLite ranks + above &, so "N & 1" is parenthesised to
  // keep T-SQL's left-to-right order.
  constexpr Case kCases[] = {
      // Columns take the types their tables declare, found through names and aliases.
      {"SELECT A + B FROM T", "SELECT (A || B) COLLATE NOCASE FROM T"},
      {"SELECT T.A + U.B FROM T INNER JOIN U ON T.C = U.C",
       "SELECT (T.A || U.B) COLLATE NOCASE FROM T INNER JOIN U ON T.C = U.C"},
      {"SELECT x.A + y.B, y.C + 1 FROM T x, U AS y",
       "SELECT (x.A || y.B) COLLATE NOCASE, y.C + 1 FROM T x, U AS y"},
      {"SELECT D1.dbo.T.A + B FROM D1.dbo.T",
       "SELECT (\"D1\".T.A || B) COLLATE NOCASE FROM \"D1\".T"},
      {"SELECT A+B+C AS K FROM D1..T WHERE A + B = 'xy'",
       "SELECT (A||B||C) COLLATE NOCASE AS K FROM \"D1\".T WHERE (A || B) COLLATE NOCASE = 'xy'"},
      // A number on either side makes it an addition (T-SQL converts the text).
      {"SELECT N + M, A + N, N - A, '1' + 2, :p + 1 FROM T",
       "SELECT N + M, A + N, N - A, '1' + 2, ? + 1 FROM T"},
      {"SELECT (A + B) + C, CASE WHEN N > 0 THEN A ELSE B END + C FROM T",
       "SELECT (((A || B) COLLATE NOCASE) || C) COLLATE NOCASE, (CASE WHEN N > 0 THEN A ELSE B "
       "END || C) COLLATE NOCASE FROM T"},
      {"SELECT MAX(A) + 'x', isnull(A, '') + B, A + '' FROM T",
       "SELECT (MAX(A) || 'x') COLLATE NOCASE, (ifnull(A, '') || B) COLLATE NOCASE, (A || '') "
       "COLLATE NOCASE FROM T"},
      // T-SQL evaluates + and & at one level, left to right.
      {"SELECT N & 1 + M, N + M & 1 FROM T", "SELECT (N & 1) + M, N + M & 1 FROM T"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.tsql);
    EXPECT_EQ(Rewrite(c.tsql), c.sqlite);
  }
}

TEST(TsqlDialectTest, ConvertAndCastCutTextsAndRoundDecimals) {
  // A varchar without a length is cut to 30 characters, max and text are not cut, numeric without
  // a scale rounds to 0 places and money to 4. Number types are cast by the name as written.
  constexpr Case kCases[] = {
      {"SELECT convert(varchar(3), A), CAST(A AS nchar (2)), convert(varchar, N) FROM T",
       "SELECT substr(CAST(A AS TEXT), 1, 3) COLLATE NOCASE, substr(CAST(A AS TEXT), 1, 2) "
       "COLLATE NOCASE, substr(CAST(N AS TEXT), 1, 30) COLLATE NOCASE FROM T"},
      {"SELECT convert(nvarchar(max), A), cast(A as text), CAST(N AS char(2)) + 'x' FROM T",
       "SELECT CAST(A AS TEXT) COLLATE NOCASE, CAST(A AS TEXT) COLLATE NOCASE, "
       "(substr(CAST(N AS TEXT), 1, 2) || 'x') COLLATE NOCASE FROM T"},
      {"SELECT convert(decimal(10,2), N), CAST(N AS numeric), convert(money, N) FROM T",
       "SELECT round(CAST(N AS REAL), 2), round(CAST(N AS REAL), 0), round(CAST(N AS REAL), 4) "
       "FROM T"},
      {"SELECT convert(int, A) + 1, cast(A as bigint) FROM T",
       "SELECT CAST(A AS int) + 1, CAST(A AS bigint) FROM T"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.tsql);
    EXPECT_EQ(Rewrite(c.tsql), c.sqlite);
  }
}

TEST(TsqlDialectTest, DaysAreAddedToDates) {
  // now is what getdate() becomes on SQLite, and shift opens a julianday shift, so each expected
  // text is built by nesting: "getdate()-1" is shift + now + ") - (1))".
  const std::string now = "strftime('%Y-%m-%d %H:%M:%f','now','localtime')";
  const std::string shift = "strftime('%Y-%m-%d %H:%M:%f', julianday(";
  struct OwnCase {
    std::string tsql, sqlite;
  };
  // "1.5 + getdate() - N" is applied left to right, first +1.5 days and then -N days, each as an
  // outer shift. The date column D is shifted the same way.
  const OwnCase kCases[] = {
      {"Select getdate()-1", "Select " + shift + now + ") - (1))"},
      {"SELECT 1.5 + getdate() - N FROM T",
       "SELECT " + shift + shift + now + ") + (1.5))) - (N)) FROM T"},
      {"SELECT D + 7 FROM T WHERE D > getdate() - 30",
       "SELECT " + shift + "D) + (7)) FROM T WHERE D > " + shift + now + ") - (30))"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.tsql);
    EXPECT_EQ(Rewrite(c.tsql), c.sqlite);
  }
}

TEST(TsqlDialectTest, LikeWithAClassBecomesGlobWithoutLetterCase) {
  // With a class, LIKE becomes GLOB. Each letter outside a class becomes a class of both cases,
  // and letters inside a class get their other case added, e.g. [A-C] gives [A-Ca-c] and [aB]
  // gives [aBAb]. % and _ become * and ?, and a literal * or ? becomes a class of itself.
  constexpr Case kCases[] = {
      {"SELECT A FROM T WHERE A LIKE '[A-C]%'", "SELECT A FROM T WHERE A GLOB '[A-Ca-c]*'"},
      {"SELECT A FROM T WHERE A NOT LIKE 'x[^0-9]_'",
       "SELECT A FROM T WHERE A NOT GLOB '[xX][^0-9]?'"},
      {"SELECT A FROM T WHERE A LIKE '1*?[%][aB]'",
       "SELECT A FROM T WHERE A GLOB "
       "'1[*][?][%][aBAb]'"},
      {"SELECT A FROM T WHERE A LIKE 'it''s[s]'",
       "SELECT A FROM T WHERE A GLOB "
       "'[iI][tT]''[sS][sS]'"},
      // Without a class SQLite's LIKE matches as T-SQL's does.
      {"SELECT A FROM T WHERE A LIKE 'ab%_ '", "SELECT A FROM T WHERE A LIKE 'ab%_ '"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.tsql);
    EXPECT_EQ(Rewrite(c.tsql), c.sqlite);
  }
  // A GBK character whose trail byte is '[' is no class.
  EXPECT_EQ(Rewrite("SELECT A FROM T WHERE A LIKE '\x81[%[b]'"),
            "SELECT A FROM T WHERE A GLOB '\x81[*[bB]'");
}

TEST(TsqlDialectTest, RefusesWhatItCannotRewriteNamingTheConstruct) {
  struct RefusedCase {
    std::string_view tsql;
    std::string_view message;
  };
  // The messages read 'cannot run "<construct>" on the <engine> engine: <why>', with the construct
  // as rewritten, so ":p" shows as "?". "A + :p" is refused because a bound value's type is
  // unknown and A is a text, while ":p + 1" in another test adds because 1 is a number.
  constexpr RefusedCase kCases[] = {
      {"SELECT A + :p FROM T", "\"A + ?\" on the SQLite engine: T-SQL joins texts with +"},
      {"SELECT Q + R FROM V", "the type of Q is not known"},
      {"SELECT N + 'x' FROM T", "\"N + 'x'\" on the SQLite engine: a text that is no number"},
      {"SELECT A + 1 + 'x' FROM T", "a text that is no number"},
      {"SELECT getdate() + A FROM T", "a date takes only a number of days"},
      {"SELECT convert(datetime, A) - 1 FROM T", "days can be added to getdate() only"},
      {"SELECT TOP 10 PERCENT A FROM T", "\"TOP 10 PERCENT\" on the SQLite engine"},
      {"SELECT TOP (5) WITH TIES A FROM T ORDER BY A", "\"TOP (5) WITH TIES\""},
      {"SELECT TOP (:n) A FROM T", "the count of TOP must be written in the statement"},
      {"DELETE TOP (1) FROM T", "\"DELETE TOP\" on the SQLite engine"},
      {"SELECT convert(varchar(8), getdate(), 112)", "convert with a style"},
      {"SELECT A FROM T WHERE A LIKE '[0-z]%'", "\"LIKE '[0-z]%'\" on the SQLite engine: a range"},
      {"SELECT A FROM T WHERE A LIKE '[ab%'", "has no closing ]"},
      {"SELECT A FROM T WHERE A LIKE '[a]%' ESCAPE '!'", "escape character"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.tsql);
    EXPECT_THAT([&] { Rewrite(c.tsql); },
                ThrowsMessage<DatabaseError>(HasSubstr(std::string(c.message))));
  }
}

TEST(TsqlDialectTest, MovesTopToLimitAtTheEndOfItsSelect) {
  // LIMIT goes at the end of its own select, after ORDER BY and inside a parenthesised subquery
  // too. In a compound select an arm with TOP is wrapped, and the compound's ORDER BY stays
  // outside. Each statement of a ";" list gets its own LIMIT.
  constexpr Case kCases[] = {
      {" SELECT top  1   MQ008,MQ004   FROM  D1.dbo.ADMMQ  WHERE  MQ001=:MQ001 AND  "
       "(MQ002=:MQ002  OR  MQ002='****') order  by    MQ002 DESC  ",
       " SELECT   MQ008,MQ004   FROM  \"D1\".ADMMQ  WHERE  MQ001=? AND  "
       "(MQ002=?  OR  MQ002='****') order  by    MQ002 DESC LIMIT 1  "},
      {"SELECT DISTINCT TOP (5) A FROM T", "SELECT DISTINCT A FROM T LIMIT (5)"},
      {"SELECT A FROM T WHERE B = (SELECT TOP 1 C FROM U ORDER BY C DESC)",
       "SELECT A FROM T WHERE B = (SELECT C FROM U ORDER BY C DESC LIMIT 1)"},
      {"SELECT TOP 2 A FROM T UNION SELECT B FROM U ORDER BY A",
       "SELECT * FROM (SELECT A FROM T LIMIT 2) UNION SELECT B FROM U ORDER BY A"},
      {"SELECT A FROM T UNION ALL SELECT TOP 1 B FROM U ORDER BY 1",
       "SELECT A FROM T UNION ALL SELECT * FROM (SELECT B FROM U LIMIT 1) ORDER BY 1"},
      {"INSERT INTO T(A) SELECT TOP 3 B FROM U; SELECT TOP 1 A FROM T",
       "INSERT INTO T(A) SELECT B FROM U LIMIT 3; SELECT A FROM T LIMIT 1"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.tsql);
    EXPECT_EQ(Rewrite(c.tsql), c.sqlite);
  }
}

TEST(TsqlDialectTest, ComparedAndStoredLiteralsLoseTrailingBlanks) {
  // Trailing blanks go from literals that are compared (=, <>, >=, BETWEEN, IN lists) or stored
  // (VALUES, SET). A literal that is a select result, a function argument, a pattern, a THEN or
  // ELSE result, or an item of a subquery keeps them. A blank-only N' ' becomes ''.
  constexpr Case kCases[] = {
      {"SELECT A FROM T WHERE B = 'x  ' AND 'y ' <> C OR D>='z '",
       "SELECT A FROM T WHERE B = 'x' AND 'y' <> C OR D>='z'"},
      {"SELECT A FROM T WHERE B BETWEEN 'a ' AND 'b ' AND C = 'c '",
       "SELECT A FROM T WHERE B BETWEEN 'a' AND 'b' AND C = 'c'"},
      {"SELECT A FROM T WHERE B NOT IN ('a ', 'it''s  ', '  ') AND C IN (SELECT 'd ' FROM U)",
       "SELECT A FROM T WHERE B NOT IN ('a', 'it''s', '') AND C IN (SELECT 'd ' FROM U)"},
      {"INSERT INTO T (A, B) VALUES ('a ', N' '), ('c ', 'd')",
       "INSERT INTO T (A, B) VALUES ('a', ''), ('c', 'd')"},
      {"UPDATE T SET A = 'x ' WHERE B = N'y '", "UPDATE T SET A = 'x' WHERE B = 'y'"},
      // Blanks that are part of a result, a pattern or an argument stay.
      {"SELECT X='a ', isnull(A, ' ') FROM T WHERE C LIKE 'x %'",
       "SELECT 'a ' AS X, ifnull(A, ' ') COLLATE NOCASE FROM T WHERE C LIKE 'x %'"},
      {"SELECT CASE WHEN A = 'b ' THEN 'c ' ELSE 'd ' END FROM T",
       "SELECT CASE WHEN A = 'b' THEN 'c ' ELSE 'd ' END COLLATE NOCASE FROM T"},
      // Two literals stay two when the N of the second goes.
      {"SELECT 'a'N'b', 'c''d' FROM T", "SELECT 'a' 'b', 'c''d' FROM T"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.tsql);
    EXPECT_EQ(Rewrite(c.tsql), c.sqlite);
  }
}

TEST(TsqlDialectTest, LeavesLiteralsQuotedNamesAndCommentsAlone) {
  // TOP, getdate(), placeholders, database names and brackets inside literals, comments and
  // double-quoted names are left as written. An unterminated literal runs to the end of the text
  // and is copied unchanged.
  const std::string_view kUntouched[] = {
      "SELECT 'D1.dbo.T TOP 1 getdate() :x [a] @@version a+b len(x)' FROM T",
      "SELECT A FROM T WHERE C = 'it''s :y' -- D1.dbo.T :p TOP 1\n",
      "SELECT A /* TOP 1 isnull(:p) D1..T */ FROM T",
      "SELECT \"D1.dbo.T\", \"a:b\" FROM T",
      "SELECT 'x' FROM T WHERE A = 'unterminated :p",
  };
  for (std::string_view sql : kUntouched) {
    SCOPED_TRACE(sql);
    EXPECT_EQ(Rewrite(sql), sql);
  }
}

// The same bytes under two code pages: in 936 the ']' belongs to the name, while in 437 it closes
// it and "A]" follows.
TEST(TsqlDialectTest, KeepsDoubleByteCharactersWhole) {
  // 0x81 0x5D is one GBK character whose trail byte is ']'.
  const std::string sql =
      "SELECT [\x81\x5D"
      "A] FROM T";
  EXPECT_EQ(Rewrite(sql, 936), "SELECT \"\x81]A\" FROM T");
  // In a single-byte code page the same bytes are the name "\x81" followed by A and ']'.
  EXPECT_EQ(Rewrite(sql, 437), "SELECT \"\x81\"A] FROM T");
}

// On SQLite RowLock writes nothing, so UPDLOCK and the no-effect hints simply vanish, in joins
// too; any other hint is refused.
TEST(TsqlDialectTest, TableHintsGoWhereSqliteHoldsTheLockAnyway) {
  constexpr Case kCases[] = {
      {"SELECT TG001 FROM D1..COPTG WITH (UPDLOCK, ROWLOCK) WHERE TG001=:A",
       "SELECT TG001 FROM \"D1\".COPTG WHERE TG001=?"},
      {"SELECT A FROM T x WITH(NOLOCK) JOIN U WITH (READUNCOMMITTED) ON x.A = U.B",
       "SELECT A FROM T x JOIN U ON x.A = U.B"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.tsql);
    EXPECT_EQ(Rewrite(c.tsql), c.sqlite);
  }
  EXPECT_THAT([&] { Rewrite("SELECT A FROM T WITH (TABLOCKX)"); },
              ThrowsMessage<DatabaseError>(HasSubstr("\"WITH (TABLOCKX)\" on the SQLite engine")));
}

// The connected database's schema is PLAT; every database is a schema of its own name.
const Catalog kPostgresCatalog{[](const std::string& database) { return "\"" + database + "\""; },
                               kCatalog.columns};

// Returns the whole RewrittenStatement so that the tests can read both sql and
// duplicate_when_no_row.
RewrittenStatement RewriteForPostgres(std::string_view sql) {
  return TsqlToPostgres(sql, 936, kPostgresCatalog);
}

struct PostgresCase {
  std::string_view tsql;
  std::string_view postgres;
};

TEST(TsqlToPostgresTest, RewritesNamesFunctionsAndOperators) {
  // On PostgreSQL a bracketed name is folded to lower case before quoting, while a double-quoted
  // name stays as written. isnull becomes coalesce, ^ becomes # and SUBSTRING is kept, and casts
  // keep T-SQL's sizes: money as numeric(19,4), numeric as numeric(18,0), bit as smallint. Days
  // are added as multiples of interval '1 day', a wrapped arm is only parenthesised, and no
  // COLLATE is written after computed texts.
  constexpr PostgresCase kCases[] = {
      {"SELECT * FROM D1.dbo.ACRTA", "SELECT * FROM \"D1\".ACRTA"},
      {"SELECT * FROM ..ADMMQ AS ADMMQ, PLAT.dbo.VLTMC",
       "SELECT * FROM ADMMQ AS ADMMQ, \"PLAT\".VLTMC"},
      {"SELECT [TG001], [a]]B], \"X\" FROM [COPTG]",
       "SELECT \"tg001\", \"a]b\", \"X\" FROM \"coptg\""},
      {"Select TODAY=getdate(), SQLVERSION=@@version",
       "Select CAST(statement_timestamp() AS timestamp(3)) AS TODAY, version() AS SQLVERSION"},
      {"SELECT isnull(A,''), len(B), SUBSTRING(C,1,2) FROM T",
       "SELECT coalesce(A,''), length(rtrim(B)), SUBSTRING(C,1,2) FROM T"},
      {"SELECT 'A' + B + C, A + N, N ^ M FROM T", "SELECT ('A' || B || C), A + N, N # M FROM T"},
      {"SELECT convert(varchar(10), X) + 'a', convert(datetime, '2024-03-01') FROM T",
       "SELECT (CAST(X AS varchar(10)) || 'a'), CAST('2024-03-01' AS timestamp(3)) FROM T"},
      {"SELECT convert(decimal(10,2), N), CAST(N AS money), CAST(N AS numeric), "
       "CAST(N AS bit), CAST(A AS nvarchar(max)) FROM T",
       "SELECT CAST(N AS numeric(10,2)), CAST(N AS numeric(19,4)), CAST(N AS numeric(18,0)), "
       "CAST(N AS smallint), CAST(A AS text) FROM T"},
      {"SELECT D + 7 FROM T WHERE D > getdate() - 1.5",
       "SELECT (D + (7) * interval '1 day') FROM T WHERE D > (CAST(statement_timestamp() AS "
       "timestamp(3)) - (1.5) * interval '1 day')"},
      {"SELECT TOP 2 A FROM T UNION SELECT B FROM U ORDER BY A",
       "(SELECT A FROM T LIMIT 2) UNION SELECT B FROM U ORDER BY A"},
      {" SELECT top 1 MQ003 FROM D1..ADMMQ WHERE MQ001=:MQ001 AND (MQ002='x ' OR MQ002='****')",
       " SELECT MQ003 FROM \"D1\".ADMMQ WHERE MQ001=? AND (MQ002='x' OR MQ002='****') LIMIT 1"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.tsql);
    EXPECT_EQ(RewriteForPostgres(c.tsql).sql, c.postgres);
  }
}

TEST(TsqlToPostgresTest, LikeMatchesWithoutLetterCaseUnderADeterministicCollation) {
  // A LIKE without a class becomes ILIKE under the "und-x-icu" collation, with ESCAPE '' when
  // T-SQL gave none, so that a backslash stays an ordinary character as in T-SQL. A class turns
  // the pattern into an anchored regular expression matched with ~* or !~*, where % is .*, _ is .
  // and '.' and '\' are escaped.
  constexpr PostgresCase kCases[] = {
      {"SELECT A FROM T WHERE A LIKE 'ab%_ '",
       "SELECT A FROM T WHERE A COLLATE \"und-x-icu\" ILIKE 'ab%_ ' ESCAPE ''"},
      {"SELECT A FROM T WHERE A NOT LIKE :p OR B LIKE 'x!%' ESCAPE '!'",
       "SELECT A FROM T WHERE A COLLATE \"und-x-icu\" NOT ILIKE ? ESCAPE '' OR B COLLATE "
       "\"und-x-icu\" ILIKE 'x!%' ESCAPE '!'"},
      {"SELECT A FROM T WHERE A LIKE '[A-C]%' AND B NOT LIKE 'a.b[^0-9\\]_'",
       "SELECT A FROM T WHERE A COLLATE \"und-x-icu\" ~* '^[A-C].*$' AND B COLLATE "
       "\"und-x-icu\" !~* '^a\\.b[^0-9\\\\].$'"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.tsql);
    EXPECT_EQ(RewriteForPostgres(c.tsql).sql, c.postgres);
  }
}

TEST(TsqlToPostgresTest, RowLocksAndOneRowInsertsThatSkipATakenKey) {
  struct LockCase {
    std::string_view tsql, postgres;
    bool skips_duplicates;
  };
  // An UPDLOCK select ends with FOR UPDATE OF the quoted table, or of its alias when it has one.
  // Only a text that is a single INSERT of one VALUES row gets ON CONFLICT DO NOTHING and sets
  // duplicate_when_no_row. Several rows, INSERT ... SELECT and two inserts in one text keep the
  // failure.
  constexpr LockCase kCases[] = {
      {"SELECT TG001 FROM D1..COPTG WITH (UPDLOCK) WHERE TG001=:A",
       "SELECT TG001 FROM \"D1\".COPTG WHERE TG001=? FOR UPDATE OF \"coptg\"", false},
      {"SELECT G.TG001 FROM D1..COPTG G WITH (UPDLOCK, ROWLOCK) LEFT JOIN U ON U.B = G.TG001",
       "SELECT G.TG001 FROM \"D1\".COPTG G LEFT JOIN U ON U.B = G.TG001 FOR UPDATE OF G", false},
      {"UPDATE T WITH (ROWLOCK) SET A = 'x '", "UPDATE T SET A = 'x'", false},
      {" INSERT INTO D1..ACRTA(TA001, TA002)  VALUES(:TA001, 'n ') ",
       " INSERT INTO \"D1\".ACRTA(TA001, TA002)  VALUES(?, 'n') ON CONFLICT DO NOTHING ", true},
      {"INSERT INTO T (A) VALUES ('a'), ('b')", "INSERT INTO T (A) VALUES ('a'), ('b')", false},
      {"INSERT INTO T (A) SELECT B FROM U", "INSERT INTO T (A) SELECT B FROM U", false},
      {"INSERT INTO T (A) VALUES ('a'); INSERT INTO T (A) VALUES ('b')",
       "INSERT INTO T (A) VALUES ('a'); INSERT INTO T (A) VALUES ('b')", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.tsql);
    const RewrittenStatement p = RewriteForPostgres(c.tsql);
    EXPECT_EQ(p.sql, c.postgres);
    EXPECT_EQ(p.duplicate_when_no_row, c.skips_duplicates);
  }
}

TEST(TsqlToPostgresTest, RefusesWhatItCannotRewriteNamingTheEngine) {
  struct RefusedCase {
    std::string_view tsql;
    std::string_view message;
  };
  // The same refusals name PostgreSQL. A LIKE range whose ends are not ASCII and a HOLDLOCK hint
  // are refused here as well.
  constexpr RefusedCase kCases[] = {
      {"SELECT A + :p FROM T", "\"A + ?\" on the PostgreSQL engine: T-SQL joins texts with +"},
      {"SELECT TOP 10 PERCENT A FROM T", "PostgreSQL has no form of TOP ... PERCENT"},
      {"SELECT convert(varchar(8), getdate(), 112)", "PostgreSQL has no form of convert"},
      {"SELECT A FROM T WHERE A LIKE '["
       "\xb0\xa1-\xb0\xa2]'",
       "other than ASCII"},
      {"SELECT A FROM T WITH (HOLDLOCK)", "only UPDLOCK and XLOCK"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.tsql);
    EXPECT_THAT([&] { RewriteForPostgres(c.tsql); },
                ThrowsMessage<DatabaseError>(HasSubstr(std::string(c.message))));
  }
}

// A placeholder is ":" and a name outside literals, quoted and bracketed names, and comments,
// while "x::y" is none. Names are returned in order with their case kept, and each one becomes
// "?".
TEST(SqlLexerTest, FindsPlaceholdersOutsideLiteralsAndComments) {
  const std::string sql =
      "SELECT ':a', \"b:c\", [d:e], x::y FROM T -- :f\n"
      "WHERE A=:MQ001 AND B=:mq001 /* :g */ AND C=:X_1";
  EXPECT_THAT(PlaceholderNames(sql, 936), ElementsAre("MQ001", "mq001", "X_1"));
  EXPECT_EQ(PlaceholdersToMarkers(sql, 936),
            "SELECT ':a', \"b:c\", [d:e], x::y FROM T -- :f\n"
            "WHERE A=? AND B=? /* :g */ AND C=?");
}

}  // namespace
}  // namespace tessary::db
