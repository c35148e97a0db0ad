#include "schema/schema.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

namespace tessary {
namespace {

using ::testing::HasSubstr;

struct SqliteClose {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};

// An in-memory database built from a schema text; Exec returns the error text, "" on success.
class MemoryDb {
 public:
  explicit MemoryDb(std::string_view schema) {
    sqlite3* raw = nullptr;
    sqlite3_open(":memory:", &raw);
    db_.reset(raw);
    EXPECT_EQ(Exec(schema), "");
  }
  std::string Exec(std::string_view sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_.get(), std::string(sql).c_str(), nullptr, nullptr, &error) == SQLITE_OK) {
      return "";
    }
    std::string why = error != nullptr ? error : "error";
    sqlite3_free(error);
    return why;
  }
  // One column of every row of a query, as text.
  std::vector<std::string> Column(std::string_view sql, int column = 0) {
    std::vector<std::string> out;
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_.get(), std::string(sql).c_str(), -1, &stmt, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db_.get());
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      const auto* text = sqlite3_column_text(stmt, column);
      out.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "");
    }
    sqlite3_finalize(stmt);
    return out;
  }

 private:
  std::unique_ptr<sqlite3, SqliteClose> db_;
};

TEST(SchemaTest, EveryCompanyTableCarriesTheAuditColumns) {
  MemoryDb db(CompanySchemaSql());
  const std::vector<std::string> tables = db.Column(
      "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite%' "
      "ORDER BY name");
  for (const char* t :
       {"ACRTA", "ACRTB", "ADMMF", "ADMMQ", "ADMMR", "AJSMA", "CMSMA", "CMSMF", "CMSMQ", "CMSNA",
        "COPMA", "COPTG", "COPTH", "COPTI", "COPTJ", "INVMA", "INVMB", "MTPMB", "QXSMC"}) {
    EXPECT_THAT(tables, ::testing::Contains(std::string(t)));
  }
  for (const auto& table : tables) {
    SCOPED_TRACE(table);
    const auto columns = db.Column("SELECT name FROM pragma_table_info('" + table + "')");
    for (const char* audit :
         {"COMPANY", "CREATOR", "USR_GROUP", "CREATE_DATE", "MODIFIER", "MODI_DATE", "FLAG"}) {
      EXPECT_THAT(columns, ::testing::Contains(std::string(audit)));
    }
  }
}

TEST(SchemaTest, NumericColumnsRefuseTextsThatAreNotNumbers) {
  MemoryDb db(CompanySchemaSql());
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
    const std::string error = db.Exec(c.insert);
    if (c.accepted) {
      EXPECT_EQ(error, "");
    } else {
      EXPECT_NE(error, "");
    }
  }
  EXPECT_EQ(db.Column("SELECT typeof(TA010) || ':' || TA010 FROM ACRTA WHERE TA002='3'"),
            std::vector<std::string>{"real:31.5"});
}

TEST(SchemaTest, DocumentKeysAreUnique) {
  MemoryDb db(CompanySchemaSql());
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
    EXPECT_EQ(db.Exec(c.first), "");
    EXPECT_THAT(db.Exec(c.second), HasSubstr("UNIQUE constraint failed"));
  }
  // Another number of the same type, or the same number of another type, is fine.
  EXPECT_EQ(db.Exec("INSERT INTO ACRTA (TA001, TA002) VALUES ('A1', '20240301002')"), "");
  EXPECT_EQ(db.Exec("INSERT INTO ACRTA (TA001, TA002) VALUES ('A2', '20240301001')"), "");
}

TEST(SchemaTest, ReturnApprovalFlagComparesWithoutCase) {
  MemoryDb db(CompanySchemaSql());
  ASSERT_EQ(db.Exec("INSERT INTO COPTI (TI001, TI002, TI043) VALUES ('R1', '1', 'Y'), "
                    "('R1', '2', 'N')"),
            "");
  EXPECT_EQ(db.Column("SELECT TI002 FROM COPTI WHERE TI043='y'"), std::vector<std::string>{"1"});
}

TEST(SchemaTest, LiveLineLookupUsesTheSourceIndex) {
  MemoryDb db(CompanySchemaSql());
  const auto plan = db.Column(
      "EXPLAIN QUERY PLAN SELECT TH001 FROM COPTH LEFT JOIN ACRTB ON TB005=TH001 AND "
      "TB006=TH002 AND TB007=TH003 AND TB012<>'V' WHERE TB005 IS NULL",
      3);
  EXPECT_THAT(plan, ::testing::Contains(HasSubstr("ACRTB_SOURCE")));
}

TEST(SchemaTest, PlatformSchemaHoldsTheSharedTables) {
  MemoryDb db(PlatformSchemaSql());
  const auto tables = db.Column("SELECT name FROM sqlite_master WHERE type='table'");
  for (const char* t : {"VLTMC", "FILELIST", "MSGCHT", "MSGCHS", "MSGENG", "VLTCM", "VLTQJ"}) {
    EXPECT_THAT(tables, ::testing::Contains(std::string(t)));
  }
  EXPECT_EQ(db.Exec("INSERT INTO MSGCHT (TYPE, ID, MSG) VALUES ('B', '100001', 'x')"), "");
  EXPECT_THAT(db.Exec("INSERT INTO MSGCHT (TYPE, ID, MSG) VALUES ('B', '100001', 'y')"),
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
