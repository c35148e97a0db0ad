// Texts compare as in the SQL Server databases of the system (letter case and trailing blanks
// ignored) on a company database built from the shipped schema, for values bound as parameters
// and for literals of the statement alike, over both engines.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dbaccess/test_databases.h"
#include "dbaccess/vlado.h"

namespace tessary::db {
namespace {

using ::testing::AnyOf;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

class TextSemanticsTest : public ::testing::TestWithParam<EngineKind> {
 protected:
  void SetUp() override {
    if (std::string why; !EngineAvailable(GetParam(), &why)) GTEST_SKIP() << why;
    files_.emplace(GetParam());
    files_->ExecSchema("PLAT", "platform.sql");
    files_->ExecSchema("D1", "company.sql");
    db_.SetConnectionString(files_->ConnectionString());
    db_.SetCodePage(936);
    db_.Open();
    // Written through the components, as the system writes: texts lose trailing blanks.
    Run(" INSERT INTO D1.dbo.ADMMF (MF001, MF004) VALUES (:A, :B) ", {"ADMIN", "G1"});
    Run(" INSERT INTO D1.dbo.ADMMF (MF001, MF004) VALUES (:A, :B) ", {"guest  ", "G2"});
    Run(" INSERT INTO D1.dbo.ADMMF (MF001, MF004) VALUES ('Zed ', 'G3') ", {});
    Run(" INSERT INTO D1.dbo.COPMA (MA001, MA065) VALUES (:A, :B) ", {"C1", "   "});
    Run(" INSERT INTO D1.dbo.COPMA (MA001, MA065) VALUES (:A, :B) ", {"c2", "C1"});
  }

  // A query of sql with the texts bound in order.
  std::unique_ptr<TVlADOQuery> Bound(std::string_view sql, const std::vector<std::string>& values) {
    auto q = std::make_unique<TVlADOQuery>("qryTest", &db_);
    q->SetSQLText(sql);
    for (size_t i = 0; i < values.size(); ++i) {
      q->GetParam(static_cast<int>(i)).SetAsString(values[i]);
    }
    return q;
  }

  void Run(std::string_view sql, const std::vector<std::string>& values) {
    Bound(sql, values)->ExecSQL();
  }

  // The first column of every row.
  std::vector<std::string> Column(std::string_view sql,
                                  const std::vector<std::string>& values = {}) {
    const auto q = Bound(sql, values);
    q->Open();
    std::vector<std::string> out;
    for (; !q->Eof(); q->Next()) out.push_back(q->Fields(0).AsString());
    return out;
  }

  std::optional<TestDatabases> files_;
  TVlADOConnection db_;
};

INSTANTIATE_TEST_SUITE_P(Engines, TextSemanticsTest,
                         ::testing::Values(EngineKind::kSqlite, EngineKind::kOdbc,
                                           EngineKind::kPostgres),
                         [](const auto& info) { return EngineName(info.param); });

TEST_P(TextSemanticsTest, ComparisonsIgnoreLetterCaseAndTrailingBlanks) {
  struct Case {
    std::string sql;
    std::vector<std::string> values;
    std::vector<std::string> want;
  };
  const std::string kUsers = " SELECT MF004 FROM D1.dbo.ADMMF ";
  const Case kCases[] = {
      {kUsers + "WHERE MF001=:MF001", {"admin"}, {"G1"}},
      {kUsers + "WHERE MF001=:MF001", {"ADMIN   "}, {"G1"}},
      {kUsers + "WHERE MF001=:MF001", {"GUEST"}, {"G2"}},
      {kUsers + "WHERE MF001='admin  '", {}, {"G1"}},
      {kUsers + "WHERE 'zed'=MF001", {}, {"G3"}},
      {kUsers + "WHERE MF001<>'admin' ORDER BY MF001", {}, {"G2", "G3"}},
      {kUsers + "WHERE MF001<'b'", {}, {"G1"}},
      {kUsers + "WHERE MF001 BETWEEN 'b' AND 'H ' ORDER BY MF001", {}, {"G2"}},
      {kUsers + "WHERE MF001 BETWEEN :LOW AND :HIGH ORDER BY MF001", {"A", "guest "}, {"G1", "G2"}},
      {kUsers + "WHERE MF001 IN ('zed ', 'Admin') ORDER BY MF001", {}, {"G1", "G3"}},
      {kUsers + "WHERE MF001 LIKE 'gu%'", {}, {"G2"}},
      {kUsers + "ORDER BY MF001 DESC", {}, {"G3", "G2", "G1"}},
      // A blank text is empty, also when it was written with blanks.
      {" SELECT MA001 FROM D1.dbo.COPMA WHERE MA065<>'' ", {}, {"c2"}},
      {" SELECT MA001 FROM D1.dbo.COPMA WHERE MA065=:B ", {" "}, {"C1"}},
      // Columns compared with columns.
      {" SELECT A.MA001 FROM D1.dbo.COPMA A INNER JOIN D1.dbo.COPMA B ON A.MA065=B.MA001 ",
       {},
       {"c2"}},
      {" SELECT MAX(MA001) FROM D1.dbo.COPMA ", {}, {"c2"}},
      {" SELECT MIN(MF001) FROM D1.dbo.ADMMF ", {}, {"ADMIN"}},
      {" SELECT COUNT(*) FROM D1.dbo.ADMMF GROUP BY MF004 >= 'g2' ORDER BY 1 ", {}, {"1", "2"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.sql);
    EXPECT_THAT(Column(c.sql, c.values), ElementsAreArray(c.want));
  }
}

TEST_P(TextSemanticsTest, UniqueKeysAndDistinctIgnoreLetterCaseAndTrailingBlanks) {
  EXPECT_THROW(Run(" INSERT INTO D1.dbo.ADMMF (MF001, MF004) VALUES (:A, 'X') ", {"Admin "}),
               DuplicateKeyError);
  Run(" INSERT INTO D1.dbo.CMSMQ (MQ001, MQ002) VALUES (:A, :B) ", {"S1", "one"});
  Run(" INSERT INTO D1.dbo.CMSMQ (MQ001, MQ002) VALUES (:A, :B) ", {"S2", "ONE  "});
  // Either spelling may stand for both, as on SQL Server.
  const auto one = AnyOf("one", "ONE");
  EXPECT_THAT(Column(" SELECT DISTINCT MQ002 FROM D1.dbo.CMSMQ "), ElementsAre(one));
  EXPECT_THAT(Column(" SELECT MQ002 FROM D1.dbo.CMSMQ WHERE MQ001='S1' UNION "
                     " SELECT MQ002 FROM D1.dbo.CMSMQ WHERE MQ001='s2' "),
              ElementsAre(one));
  // What a plain client sees: the same comparisons, texts without trailing blanks.
  const std::string joined = DialectOf(GetParam()) == Dialect::kPostgres
                                 ? "string_agg(MF001, ',' ORDER BY MF001)"
                                 : "group_concat(MF001, ',')";
  EXPECT_EQ(files_->Scalar(
                "D1", "SELECT " + joined + " FROM ADMMF WHERE MF001 IN ('admin', 'guest', 'ZED')"),
            "ADMIN,guest,Zed");
}

TEST_P(TextSemanticsTest, RewrittenConstructsGiveTheResultsOfSqlServer) {
  struct Case {
    std::string sql;
    std::vector<std::string> want;
  };
  const Case kCases[] = {
      // + between two text columns joins them; with a number it adds.
      {" SELECT MF001 + '/' + MF004 FROM D1.dbo.ADMMF A WHERE A.MF004 = 'G1' ", {"ADMIN/G1"}},
      {" SELECT A.MF001 + B.MA001 FROM D1.dbo.ADMMF A, D1.dbo.COPMA B WHERE A.MF004='G3' "
       "ORDER BY 1 ",
       {"ZedC1", "Zedc2"}},
      {" SELECT FLAG + 1 FROM D1.dbo.ADMMF WHERE MF001='zed' ", {"2"}},
      {" SELECT convert(varchar(3), MF001) FROM D1.dbo.ADMMF ORDER BY 1 ", {"ADM", "gue", "Zed"}},
      {" SELECT MF001 FROM D1.dbo.ADMMF WHERE MF001 LIKE '[a-h]%' ORDER BY MF001 ",
       {"ADMIN", "guest"}},
      {" SELECT MF001 FROM D1.dbo.ADMMF WHERE MF001 NOT LIKE '[^z]%' ", {"Zed"}},
      {" SELECT CASE WHEN getdate() - 1.5 < getdate() - 1.49 AND getdate() - 1.5 > "
       "getdate() - 1.51 AND getdate() + 1 > getdate() THEN 'Y' ELSE 'N' END ",
       {"Y"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.sql);
    EXPECT_THAT(Column(c.sql), ElementsAreArray(c.want));
  }
  // What it cannot run as SQL Server would is refused before it runs.
  EXPECT_THROW(Column(" SELECT TOP 50 PERCENT MF001 FROM D1.dbo.ADMMF "), DatabaseError);
}

}  // namespace
}  // namespace tessary::db
