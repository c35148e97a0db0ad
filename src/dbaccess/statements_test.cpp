// Statement shapes of the batch framework and the stand-in servers (with the company marker
// already resolved, as they reach the components) against databases built from the shipped
// schema, over both engines. The invoice job's own statements are tested as the job sets them,
// in src/job/prepared_statements_test.cpp.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dbaccess/test_databases.h"
#include "dbaccess/vlado.h"
#include "platform/codepage.h"
#include "platform/date_time.h"

namespace tessary::db {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class StatementsTest : public ::testing::TestWithParam<EngineKind> {
 protected:
  void SetUp() override {
    if (std::string why; !EngineAvailable(GetParam(), &why)) GTEST_SKIP() << why;
    files_.emplace(GetParam());
    files_->ExecSchema("PLAT", "platform.sql");
    files_->ExecSchema("D1", "company.sql");
    files_->Exec("PLAT",
                 "INSERT INTO VLTMC (MC003, MC004, MC005) VALUES ('', 'ACRI02X', 'ACRI02');"
                 "INSERT INTO MSGCHT (TYPE, ID, MSG) VALUES ('B', '100001', '抢单号一直失败');");
    files_->Exec("D1",
                 "INSERT INTO ADMMF (MF001, MF004) VALUES ('U1', 'G1');"
                 "INSERT INTO CMSMA (MA001, MA060) VALUES ('C1', 'Y');"
                 "INSERT INTO ADMMQ (MQ001, MQ002, MQ003, MQ004) VALUES ('ACRI02', '****', 'Y', "
                 "  'm1'), ('ACRI02', 'A1', 'N', 'm2');"
                 "INSERT INTO ACRTA (TA001, TA002, TA017) VALUES ('A1', '202403001', 1.5);");
    db_.SetConnectionString(files_->ConnectionString());
    db_.SetCodePage(936);
    db_.Open();
  }

  std::unique_ptr<TVlADOQuery> Query(const std::string& sql) {
    auto q = std::make_unique<TVlADOQuery>("qry", &db_);
    q->AddSQL(sql);
    q->Prepare();
    return q;
  }

  // Every placeholder gets the value of its column: numbers for the named numeric columns,
  // "<column>" texts otherwise, with the given overrides.
  static void Fill(TVlADOQuery& q, const std::set<std::string>& numeric,
                   const std::vector<std::pair<std::string, Variant>>& values) {
    for (int i = 0; i < q.GetParamsCount(); ++i) {
      TParam& p = q.GetParam(i);
      if (numeric.contains(p.Name())) {
        p.SetAsFloat(1.0);
      } else {
        p.SetAsString(p.Name());
      }
    }
    for (const auto& [name, value] : values) q.ParamByName(name).SetValue(value);
  }

  std::optional<TestDatabases> files_;
  TVlADOConnection db_;
};

INSTANTIATE_TEST_SUITE_P(Engines, StatementsTest,
                         ::testing::Values(EngineKind::kSqlite, EngineKind::kOdbc,
                                           EngineKind::kPostgres),
                         [](const auto& info) { return EngineName(info.param); });

TEST_P(StatementsTest, PerDocumentStatementsOfTheServersFindTheirRowsThroughIndexes) {
  // What the validator and the counter ask once per document must not read whole tables: their
  // cost would grow with the company's history.
  const std::string statements[] = {
      "SELECT MQ006 FROM D1.dbo.CMSMQ WHERE MQ001=:MQ001",
      "SELECT MAX(TA002) AS MAXNO FROM D1.dbo.ACRTA WHERE TA001=:TA001 AND TA002 BETWEEN :LOW "
      "AND :HIGH AND len(TA002)=:LEN",
      "SELECT TOP 1 XR004 FROM D1.dbo.CMSXR WHERE XR001=:XR001 AND XR002=:XR002 AND "
      "XR003<=:XR003 ORDER BY XR003 DESC",
  };
  const bool postgres = DialectOf(GetParam()) == Dialect::kPostgres;
  // PostgreSQL reads a table this small whole whenever it may: only a statement that cannot use
  // an index (a comparison under another collation, say) still scans with scans made dear.
  if (postgres) Query("SET enable_seqscan TO off")->ExecSQL();
  for (const std::string& sql : statements) {
    SCOPED_TRACE(sql);
    auto plan = Query((postgres ? "EXPLAIN " : "EXPLAIN QUERY PLAN ") + sql);
    Fill(*plan, {"LEN"}, {});
    plan->Open();
    ASSERT_FALSE(plan->Eof());
    for (; !plan->Eof(); plan->Next()) {
      const std::string line = plan->Fields(postgres ? 0 : 3).AsString();
      EXPECT_THAT(line, Not(HasSubstr(postgres ? "Seq Scan" : "SCAN")));
    }
  }
}

TEST_P(StatementsTest, ReadsSettingsTheFrameworkAsksFor) {
  struct Case {
    std::string sql;
    std::vector<std::string> params;
    std::string field;
    std::string want;
  };
  const std::string kSetting =
      " SELECT top  1   MQ003,MQ004   FROM  D1.dbo.ADMMQ  WHERE  MQ001=:MQ001 AND  (MQ002=:MQ002  "
      "OR  MQ002='****') order  by    MQ002 DESC  ";
  const Case cases[] = {
      {kSetting, {"ACRI02", "A1"}, "MQ004", "m2"},
      {kSetting, {"ACRI02", "A2"}, "MQ003", "Y"},
      {" SELECT MQ001,MQ002,MQ003 \r\n FROM D1..ADMMQ AS ADMMQ \r\n WHERE MQ001=:MQ001 AND "
       "(MQ002=:MQ002 OR MQ002='****') ",
       {"ACRI02", "A1"},
       "MQ001",
       "ACRI02"},
      {"  SELECT  MA060  FROM  D1.dbo.CMSMA   ", {}, "MA060", "Y"},
      {" SELECT MF004 FROM D1.dbo.ADMMF WHERE MF001='U1'", {}, "MF004", "G1"},
      {" SELECT * FROM VLTMC WHERE MC005='ACRI02'", {}, "MC004", "ACRI02X"},
      {" Select TYPE as IDTYPE, ID as IDCODE, MSG as MSG from MSGCHT\r\n WHERE TYPE=:IDType and "
       "ID=:IDCode",
       {"B", "100001"},
       "MSG",
       Utf8ToCodePage("抢单号一直失败", 936)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    auto q = std::make_unique<TVlADOQuery>("qryTemp", &db_);
    q->SetSQLText(c.sql);
    ASSERT_EQ(q->GetParamsCount(), static_cast<int>(c.params.size()));
    for (size_t i = 0; i < c.params.size(); ++i) {
      q->GetParam(static_cast<int>(i)).SetAsString(c.params[i]);
    }
    q->Open();
    ASSERT_FALSE(q->Eof());
    EXPECT_EQ(q->FieldByName(c.field).AsString(), c.want);
  }
}

TEST_P(StatementsTest, ProbesTheServerVersionAndClock) {
  auto version = Query(" select SQLVERSION=@@version ");
  version->Open();
  const std::string text = version->FieldByName("SQLVERSION").AsString();
  EXPECT_THAT(text,
              HasSubstr(DialectOf(GetParam()) == Dialect::kPostgres ? "PostgreSQL " : "SQLite 3."));
  EXPECT_THAT(text, Not(HasSubstr(" 6.50")));
  EXPECT_THAT(text, Not(HasSubstr(" 7.00")));

  auto today = Query("Select TODAY=getdate()");
  today->Open();
  if (DialectOf(GetParam()) != Dialect::kPostgres) {  // a text there, a timestamp in PostgreSQL
    const std::string stamp = today->FieldByName("TODAY").AsString();
    ASSERT_EQ(stamp.size(), 23u) << stamp;  // YYYY-MM-DD HH:MM:SS.SSS
    EXPECT_EQ(stamp[10], ' ');
  }
  EXPECT_LT(std::fabs(today->FieldByName("TODAY").AsDateTime().value - Now().value), 1.0);
}

TEST_P(StatementsTest, ApprovalProbeTellsNumbersFromTexts) {
  auto fields = Query(
      "  SELECT  MR005,MR004,MR007  FROM D1..ADMMR \r  WHERE  MR001=:MR001  AND "
      "MR002=:MR002 ");
  EXPECT_EQ(fields->GetParamsCount(), 2);
  const std::string filter = "ACRTA.TA001 ='A1' and ACRTA.TA002 = '202403001' ";
  struct Case {
    std::string column;
    FieldType type;
  };
  const Case cases[] = {{"TA017", FieldType::kFloat}, {"TA001", FieldType::kString}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.column);
    auto probe = Query(" SELECT     " + c.column + " from  D1..ACRTA   ACRTA  WHERE " + filter);
    probe->Open();
    ASSERT_FALSE(probe->Eof());
    EXPECT_EQ(probe->FieldByName(c.column).DataType(), c.type);
  }
}

}  // namespace
}  // namespace tessary::db
