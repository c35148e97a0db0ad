#include "schema/schema.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/exception.h"
#include "schema/sqlite_file.h"

namespace tessary {
namespace {

using ::testing::HasSubstr;

// An in-memory database built from a schema text.
SqliteFile MemoryDb(std::string_view schema) {
  SqliteFile db = SqliteFile::Create(":memory:");
  db.Run(schema);
  return db;
}

// SQLite's complaint about sql, "" when it runs.
std::string Refusal(SqliteFile& db, std::string_view sql) {
  try {
    db.Run(sql);
    return "";
  } catch (const Exception& e) {
    return e.what();
  }
}

TEST(SchemaTest, EveryCompanyTableCarriesTheAuditColumns) {
  SqliteFile db = MemoryDb(CompanySchemaSql());
  const std::vector<std::string> tables = db.Run(
      "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite%' "
      "ORDER BY name");
  for (const char* t :
       {"ACRTA", "ACRTB", "ADMMF", "ADMMQ", "ADMMR", "AJSMA", "CMSMA", "CMSMF", "CMSMQ", "CMSNA",
        "COPMA", "COPTG", "COPTH", "COPTI", "COPTJ", "INVMA", "INVMB", "MTPMB", "QXSMC"}) {
    EXPECT_THAT(tables, ::testing::Contains(std::string(t)));
  }
  for (const auto& table : tables) {
    SCOPED_TRACE(table);
    const auto columns = db.Run("SELECT name FROM pragma_table_info('" + table + "')");
    for (const char* audit :
         {"COMPANY", "CREATOR", "USR_GROUP", "CREATE_DATE", "MODIFIER", "MODI_DATE", "FLAG"}) {
      EXPECT_THAT(columns, ::testing::Contains(std::string(audit)));
    }
  }
}

TEST(SchemaTest, NumericColumnsRefuseTextsThatAreNotNumbers) {
  SqliteFile db = MemoryDb(CompanySchemaSql());
  struct Case {
    std::string_view insert;
    bool accepted;
  };
  const Case cases[] = {
      {"INSERT INTO ACRTA (TA001, TA002, TA010) VALUES ('A1', '1', '')", false},
      {"INSERT INTO ACRTA (TA001, TA002, TA010) VALUES ('A1', '2', 'abc')", false},
      {"INSERT INTO ACRTA (TA001, TA002, TA010) VALUES ('A1', '3', '31.5')", true},
      {"INSERT INTO ACRTA (TA001, TA002, TA010) VALUES ('A1', '4', NULL)", false},
      {"INSERT INTO ACRTB (TB001, TB002, TB003, TB022) VALUES ('A1', '1', '0001', '')", false},
      {"INSERT INTO ACRTB (TB001, TB002, TB003, TB022) VALUES ('A1', '1', '0002', '12')", true},
      {"INSERT INTO COPTH (TH001, TH002, TH003, TH035) VALUES ('D1', '1', '0001', -7.25)", true},
      {"INSERT INTO CMSMQ (MQ001, MQ006) VALUES ('A1', 'x')", false},
      {"INSERT INTO ACRTA (TA001, TA002) VALUES ('A1', '5')", true},  // defaults are numbers
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.insert);
    const std::string error = Refusal(db, c.insert);
    if (c.accepted) {
      EXPECT_EQ(error, "");
    } else {
      EXPECT_NE(error, "");
    }
  }
  EXPECT_EQ(db.Run("SELECT typeof(TA010) || ':' || TA010 FROM ACRTA WHERE TA002='3'"),
            std::vector<std::string>{"real:31.5"});
}

TEST(SchemaTest, DocumentKeysAreUnique) {
  SqliteFile db = MemoryDb(CompanySchemaSql());
  struct Case {
    std::string_view first, second;
  };
  const Case cases[] = {
      {"INSERT INTO ACRTA (TA001, TA002) VALUES ('A1', '20240301001')",
       "INSERT INTO ACRTA (TA001, TA002) VALUES ('A1', '20240301001')"},
      {"INSERT INTO ACRTB (TB001, TB002, TB003) VALUES ('A1', '1', '0001')",
       "INSERT INTO ACRTB (TB001, TB002, TB003) VALUES ('A1', '1', '0001')"},
      {"INSERT INTO COPTG (TG001, TG002) VALUES ('D1', '1')",
       "INSERT INTO COPTG (TG001, TG002) VALUES ('D1', '1')"},
      {"INSERT INTO CMSMQ (MQ001) VALUES ('A1')", "INSERT INTO CMSMQ (MQ001) VALUES ('A1')"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.second);
    EXPECT_EQ(Refusal(db, c.first), "");
    EXPECT_THAT(Refusal(db, c.second), HasSubstr("UNIQUE constraint failed"));
  }
  // Another number of the same type, or the same number of another type, is fine.
  EXPECT_EQ(Refusal(db, "INSERT INTO ACRTA (TA001, TA002) VALUES ('A1', '20240301002')"), "");
  EXPECT_EQ(Refusal(db, "INSERT INTO ACRTA (TA001, TA002) VALUES ('A2', '20240301001')"), "");
}

TEST(SchemaTest, ReturnApprovalFlagComparesWithoutCase) {
  SqliteFile db = MemoryDb(CompanySchemaSql());
  ASSERT_EQ(Refusal(db,
                    "INSERT INTO COPTI (TI001, TI002, TI043) VALUES ('R1', '1', 'Y'), "
                    "('R1', '2', 'N')"),
            "");
  EXPECT_EQ(db.Run("SELECT TI002 FROM COPTI WHERE TI043='y'"), std::vector<std::string>{"1"});
}

TEST(SchemaTest, LiveLineLookupUsesTheSourceIndex) {
  SqliteFile db = MemoryDb(CompanySchemaSql());
  const auto plan = db.Run(
      "EXPLAIN QUERY PLAN SELECT TH001 FROM COPTH LEFT JOIN ACRTB ON TB005=TH001 AND "
      "TB006=TH002 AND TB007=TH003 AND TB012<>'V' WHERE TB005 IS NULL");
  EXPECT_THAT(plan, ::testing::Contains(HasSubstr("ACRTB_SOURCE")));
}

TEST(SchemaTest, PlatformSchemaHoldsTheSharedTables) {
  SqliteFile db = MemoryDb(PlatformSchemaSql());
  const auto tables = db.Run("SELECT name FROM sqlite_master WHERE type='table'");
  for (const char* t : {"VLTMC", "FILELIST", "MSGCHT", "MSGCHS", "MSGENG", "VLTCM", "VLTQJ"}) {
    EXPECT_THAT(tables, ::testing::Contains(std::string(t)));
  }
  EXPECT_EQ(Refusal(db, "INSERT INTO MSGCHT (TYPE, ID, MSG) VALUES ('B', '100001', 'x')"), "");
  EXPECT_THAT(Refusal(db, "INSERT INTO MSGCHT (TYPE, ID, MSG) VALUES ('B', '100001', 'y')"),
              HasSubstr("UNIQUE"));
}

TEST(SchemaTest, PlainIdentifiers) {
  struct Case {
    std::string_view name;
    bool plain;
  };
  const std::string long_name(129, 'A');
  const Case cases[] = {
      {"DEMO", true},
      {"Leader_01", true},
      {"_x", true},
      {"", false},
      {"1DB", false},
      {"D1.dbo", false},
      {"D1;DROP", false},
      {"D 1", false},
      {"[D1]", false},
      {"D1'--", false},
      {"\xC4\xE3", false},
      {long_name, false},
      {std::string_view(long_name).substr(1), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsPlainIdentifier(c.name), c.plain);
  }
}

}  // namespace
}  // namespace tessary
