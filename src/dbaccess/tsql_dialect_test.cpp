/*
 * Checks the T-SQL to SQLite rewriting with tables of cases, each pairing an input statement with
 * the exact text expected back. Rewrite runs every case with one schema mapping, in which PLAT is
 * the connected database and other names are quoted as attached ones. Further tests cover texts
 * that must come back unchanged, names holding double-byte characters under two code pages, and
 * the lexer's placeholder functions, whose results the query class relies on to count parameters.
 */
#include "dbaccess/tsql_dialect.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbaccess/sql_lexer.h"

namespace tessary::db {
namespace {

using ::testing::ElementsAre;

// The connected database is PLAT; every other database is attached under its own quoted name.
std::string Schema(const std::string& database) {
  // The comparison is exact and case-sensitive, so "d1" gets "\"d1\"" rather than main; only PLAT
  // becomes main, as in PLAT.dbo.VLTMC -> main.VLTMC.
  return database == "PLAT" ? "main" : QuoteSqliteName(database);
}

// Code page 936 is the default, so every case is lexed as double-byte text unless a test passes
// another code page.
std::string Rewrite(std::string_view sql, int code_page = 936) {
  return TsqlToSqlite(sql, code_page, Schema);
}

// One row of a table: the T-SQL input and the SQLite text it must become, compared byte for byte,
// blanks included.
struct Case {
  std::string_view tsql;
  std::string_view sqlite;
};

// The last case guards against taking numbers with a decimal point, or a plain two-part name such
// as a.b, for qualified table names.
TEST(TsqlDialectTest, RewritesQualifiedNames) {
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
    // SCOPED_TRACE adds the input statement to any failure message, so the failing row of the
    // table can be found.
    SCOPED_TRACE(c.tsql);
    EXPECT_EQ(Rewrite(c.tsql), c.sqlite);
  }
}

// The cases show "+" becoming || only when one operand is a text: A + B and 1 + 2 stay additions,
// and a sum on the left of a text is put in parentheses before it is joined, as A + 1 + 'x' -> (A
// + 1) || 'x'. The "::" of a cast survives, while :p1 and :P1 each become a marker.
TEST(TsqlDialectTest, RewritesFunctionsOperatorsAndSelectItems) {
  constexpr Case kCases[] = {
      {" UPDATE D1.dbo.ACRTA SET COMPANY='C', MODIFIER='U', MODI_DATE='2024',  "
       "FLAG=(convert(int,D1.dbo.ACRTA.FLAG))%999+1, TA017=:TA017 WHERE TA001=:TA001 ",
       " UPDATE \"D1\".ACRTA SET COMPANY='C', MODIFIER='U', MODI_DATE='2024',  "
       "FLAG=(CAST(\"D1\".ACRTA.FLAG AS int))%999+1, TA017=? WHERE TA001=? "},
      {"Select TODAY=getdate()", "Select strftime('%Y-%m-%d %H:%M:%f','now','localtime') AS TODAY"},
      {" select SQLVERSION=@@version ", " select ('SQLite ' || sqlite_version()) AS SQLVERSION "},
      {"SELECT A, B = C + 1, [X]=D FROM T", "SELECT A, C + 1 AS B, D AS \"X\" FROM T"},
      {"SELECT isnull(A,'') , len(B), SUBSTRING(C,1,2) FROM T",
       "SELECT ifnull(A,'') , length(rtrim(B)), substr(C,1,2) FROM T"},
      {"SELECT convert(varchar(10), X) + 'a', convert(datetime, '2024-03-01') FROM T",
       "SELECT CAST(X AS varchar(10)) || 'a', CAST('2024-03-01' AS TEXT) FROM T"},
      {"SELECT 'A' + B + C, A + B, 1 + 2 FROM T", "SELECT 'A' || B || C, A + B, 1 + 2 FROM T"},
      {"SELECT rtrim(A) + B, X*2 + 'a', 'n' + (A + 'b') FROM T",
       "SELECT rtrim(A) || B, (X*2) || 'a', 'n' || (A || 'b') FROM T"},
      {"SELECT A + 1 + 'x' FROM T", "SELECT (A + 1) || 'x' FROM T"},
      {"UPDATE T SET A = B + 'x' WHERE C = D + 1", "UPDATE T SET A = B || 'x' WHERE C = D + 1"},
      {"SELECT [TG001], [a]]b], N'abc' FROM [COPTG]",
       "SELECT \"TG001\", \"a]b\", 'abc' FROM \"COPTG\""},
      {"SELECT a::b, :p1, :P1 FROM T WHERE x=:p_2", "SELECT a::b, ?, ? FROM T WHERE x=?"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.tsql);
    EXPECT_EQ(Rewrite(c.tsql), c.sqlite);
  }
}

// TOP moves to the end of its own select: before the statement's trailing blanks, inside the
// parentheses of a sub-select, before the ';' that ends one of two statements, and, for an arm of
// a UNION, into a wrapped SELECT * FROM (...), so that the LIMIT binds only that arm and not the
// whole union.
TEST(TsqlDialectTest, MovesTopToLimitAtTheEndOfItsSelect) {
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

// Trimming covers literals compared by =, <>, >=, BETWEEN, IN lists and VALUES rows; an all-blank
// '  ' becomes ''. The literal selected inside the sub-select keeps its blank, because it is a
// result rather than a compared value.
TEST(TsqlDialectTest, ComparedAndStoredLiteralsLoseTrailingBlanks) {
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
       "SELECT 'a ' AS X, ifnull(A, ' ') FROM T WHERE C LIKE 'x %'"},
      {"SELECT CASE WHEN A = 'b ' THEN 'c ' ELSE 'd ' END FROM T",
       "SELECT CASE WHEN A = 'b' THEN 'c ' ELSE 'd ' END FROM T"},
      // Two literals stay two when the N of the second goes.
      {"SELECT 'a'N'b', 'c''d' FROM T", "SELECT 'a' 'b', 'c''d' FROM T"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.tsql);
    EXPECT_EQ(Rewrite(c.tsql), c.sqlite);
  }
}

// Each text must come back byte for byte: what looks like a table name, TOP, a function or a
// placeholder inside a literal, a quoted name, a comment or an unterminated literal running to the
// end is not rewritten.
TEST(TsqlDialectTest, LeavesLiteralsQuotedNamesAndCommentsAlone) {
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

// The two code pages give different name boundaries for the same bytes, which shows the lexer
// reads whole characters before it looks for the closing bracket.
TEST(TsqlDialectTest, KeepsDoubleByteCharactersWhole) {
  // 0x81 0x5D is one GBK character whose trail byte is ']'.
  const std::string sql =
      "SELECT [\x81\x5D"
      "A] FROM T";
  // Under 936 the ']' is a trail byte, so the bracketed name ends only at the later ']' and
  // becomes "\x81]A".
  EXPECT_EQ(Rewrite(sql, 936), "SELECT \"\x81]A\" FROM T");
  // In a single-byte code page the same bytes are the name "\x81" followed by A and ']'.
  EXPECT_EQ(Rewrite(sql, 437), "SELECT \"\x81\"A] FROM T");
}

// Names come back in order of appearance with their case kept, so MQ001 and mq001 are listed
// separately; colons inside literals, quoted or bracketed names, comments and the "::" cast are
// not placeholders.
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
