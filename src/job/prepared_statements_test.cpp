// The statements the invoice job sets, as the framework stamps them with the audit columns and
// resolves their "$$" marker, run against databases built from the shipped schema, over both
// engines.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dbaccess/test_databases.h"
#include "job/sorv07.h"
#include "job/statements.h"
#include "platform/codepage.h"
#include "platform/ole_object.h"

namespace tessary {
namespace {

using db::EngineKind;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::ThrowsMessage;

// Stands for the counter, so that the job reads the system settings it was given.
class NoServer : public Object {
 public:
  // Every method name is refused, so the job gets no answer from a counter during these tests.
  Variant Invoke(std::string_view method, std::span<Variant>) override {
    ThrowUnknownName("test", method);
  }
};

class PreparedStatementsTest : public ::testing::TestWithParam<EngineKind> {
 protected:
  void SetUp() override {
    // An engine that cannot be reached skips the test and gives its reason.
    if (std::string why; !db::EngineAvailable(GetParam(), &why)) GTEST_SKIP() << why;
    // files_ is an optional so the databases are built only after the engine check has passed.
    files_.emplace(GetParam());
    files_->ExecSchema("PLAT", "platform.sql");
    files_->ExecSchema("D1", "company.sql");
    // One delivery S1-0001 with two lines and one return R1-0001 with a line of -20, both in RMB.
    // Customer C001 names C002 in MA065. Route RT has steps 1 and 2. Document type A1 has MQ006 4.
    files_->Exec(
        "D1",
        "INSERT INTO CMSMF (MF001, MF004) VALUES ('RMB', 2), ('USD', 3);"
        "INSERT INTO CMSMQ (MQ001, MQ003, MQ006, MQ015) VALUES ('S1', '28', 0, 'N'), "
        "  ('R1', '29', 0, 'N'), ('A1', '61', 4, 'Y');"
        "INSERT INTO COPMA (MA001, MA003, MA025, MA043, MA065, MA066) VALUES "
        "  ('C001', '客户甲', 'p', '25', 'C002', 'Y'), ('C002', '客户乙', 'q', '25', '', 'N');"
        "INSERT INTO CMSNA (NA001, NA002, NA004) VALUES ('2', 'P1', '1');"
        "INSERT INTO INVMB (MB001, MB005) VALUES ('I1', 'G1');"
        "INSERT INTO INVMA (MA001, MA002, MA005, MA006) VALUES ('1', 'G1', '6001', '6002');"
        "INSERT INTO AJSMA (MA005) VALUES ('1');"
        "INSERT INTO MTPMB (MB001, MB002, MB011) VALUES ('RT', '1', 'X'), ('RT', '2', 'D1');"
        "INSERT INTO COPTG (TG001, TG002, TG003, TG004, TG011, TG012, TG017, TG023, TG047, TG059,"
        "  TG060) VALUES ('S1', '0001', '20240305', 'C001', 'RMB', 1, '1', 'Y', 'P1', 'Y', 'RT');"
        "INSERT INTO COPTH (TH001, TH002, TH003, TH004, TH035) VALUES "
        "  ('S1', '0001', '0001', 'I1', 100), ('S1', '0001', '0002', 'I1', 50.5);"
        "INSERT INTO COPTI (TI001, TI002, TI003, TI004, TI008, TI013, TI019, TI039, TI043) "
        "  VALUES ('R1', '0001', '20240306', 'C002', 'RMB', '1', 'Y', 'P1', 'Y');"
        "INSERT INTO COPTJ (TJ001, TJ002, TJ003, TJ004, TJ031) VALUES "
        "  ('R1', '0001', '0001', 'I1', -20);");
    // The run state the framework would have set, then the job's own preparation.
    job_.dbBatch.SetConnectionString(files_->ConnectionString());
    job_.dbBatch.SetCodePage(936);
    job_.dbBatch.Open();
    job_.CompanyID = "C1";
    job_.UserID = "U1";
    job_.UserGroup = "G1";
    job_.CompanyDB = "D1";
    // This stamp is expected later in CREATE_DATE and MODI_DATE.
    job_.AuditDate = "20240301101010123";
    job_.Counter = Variant(ObjectPtr(std::make_shared<NoServer>()));
    job_.SysSettings =
        std::vector<std::pair<std::string, std::string>>{{"SYS003", "RMB"}, {"Sys001", "1"}};
    // Elements 0 to 17 are all empty texts except the options the run needs, the same shape the
    // job reads.
    Variant options = Variant::CreateArray(0, 17);
    for (int i = 0; i <= 17; ++i) options[i] = "";
    options[1] = Variant::ArrayOf({Variant("1")});
    options[5] = Variant::ArrayOf({Variant(int32_t{3})});
    options[9] = "RMB";
    options[11] = Variant::ArrayOf({Variant(int32_t{1})});
    options[12] = "A1";
    options[13] = "20240331";
    options[16] = "Y";
    job_.JobOptions = options;
    // The framework's order: the options are read and checked, the statements are prepared, then
    // their "$$" markers are resolved for all of them.
    job_.InitBatch();
    EXPECT_TRUE(job_.CheckBatch()) << job_.ResultText;
    job_.PrepareBatch();
    job_.ResolvePrefix("All");
  }

  // Every placeholder gets the value of its column: numbers for the named numeric columns,
  // "<column>" texts otherwise, with the given overrides.
  static void Fill(db::TVlADOQuery& q, const std::set<std::string>& numeric,
                   const std::vector<std::pair<std::string, Variant>>& values) {
    // Every parameter first gets a default: 1.0 for numeric columns, and the parameter's own name
    // for text columns. The overrides then set the values that the test looks at.
    for (int i = 0; i < q.GetParamsCount(); ++i) {
      db::TParam& p = q.GetParam(i);
      if (numeric.contains(p.Name())) {
        p.SetAsFloat(1.0);
      } else {
        p.SetAsString(p.Name());
      }
    }
    for (const auto& [name, value] : values) q.ParamByName(name).SetValue(value);
  }

  std::vector<std::string> Candidates() {
    // The query is closed and opened again so the candidate list reflects rows written since the
    // last read.
    job_.qryMain.Close();
    job_.qryMain.Open();
    std::vector<std::string> keys;
    for (; !job_.qryMain.Eof(); job_.qryMain.Next()) {
      // Both seeded documents are in RMB, whose CMSMF row gives MF004 2.
      EXPECT_EQ(job_.qryMain.FieldByName("MF004").AsInteger(), 2);
      keys.push_back(job_.qryMain.FieldByName("TG001").AsString() + "-" +
                     job_.qryMain.FieldByName("TG002").AsString());
    }
    return keys;
  }

  // The exchange rate can be replaced so that an empty text can be tried in the duplicate-key
  // test.
  void InsertHeader(const std::string& number, Variant exchange_rate = Variant(1.0)) {
    db::TVlADOQuery& q = job_.qryInsert1;
    // The parameter count is checked first, so a changed statement fails here rather than at Fill.
    ASSERT_EQ(q.GetParamsCount(), 53);
    Fill(q,
         {"TA010", "TA017", "TA018", "TA029", "TA030", "TA028", "TA037", "TA040", "TA041", "TA042",
          "TA046"},
         {{"TA001", Variant("A1")}, {"TA002", Variant(number)}, {"TA010", exchange_rate}});
    EXPECT_EQ(q.ExecSQL(), 1);
  }

  void InsertLine(const std::string& line, const std::string& source_line, double amount) {
    db::TVlADOQuery& q = job_.qryInsert2;
    ASSERT_EQ(q.GetParamsCount(), 29);
    Fill(q,
         {"TB009", "TB010", "TB015", "TB017", "TB018", "TB019", "TB020", "TB022", "TB023", "TB024",
          "TB051", "TB052"},
         {{"TB001", Variant("A1")},
          {"TB002", Variant("202403001")},
          {"TB003", Variant(line)},
          {"TB005", Variant("S1")},
          {"TB006", Variant("0001")},
          {"TB007", Variant(source_line)},
          {"TB012", Variant("N")},
          {"TB017", Variant(amount)}});
    EXPECT_EQ(q.ExecSQL(), 1);
  }

  // Runs a statement of the job with values, as the job does.
  void Run(db::TVlADOQuery& q, std::vector<Variant> values) {
    // ExecSQLParams reports failure by returning false, so the query's name goes into the message.
    ASSERT_TRUE(job_.ExecSQLParams(q, Variant::ArrayOf(std::move(values)))) << q.Name();
  }

  bool pg() const { return GetParam() == EngineKind::kPostgres; }

  std::optional<db::TestDatabases> files_;
  TdmSorv07 job_;
};

// Each test runs once per engine, and each instance is named after its engine.
INSTANTIATE_TEST_SUITE_P(Engines, PreparedStatementsTest,
                         ::testing::Values(EngineKind::kSqlite, EngineKind::kOdbc,
                                           EngineKind::kPostgres),
                         [](const auto& info) { return db::EngineName(info.param); });

TEST_P(PreparedStatementsTest, SelectsCandidatesAndTheirDetailLines) {
  // Before any receivable line exists, both documents are candidates, the return first.
  EXPECT_EQ(Candidates(), (std::vector<std::string>{"R1-0001", "S1-0001"}));

  db::TVlADOQuery& detail = job_.qryTemp;
  ASSERT_EQ(detail.GetParamsCount(), 4);
  // The detail statement takes the type and number pair twice, four parameters in all.
  Run(detail, {Variant("S1"), Variant("0001"), Variant("S1"), Variant("0001")});
  ASSERT_EQ(detail.RecordCount(), 2);
  EXPECT_EQ(detail.FieldByName("MQ003").AsString(), "28");
  EXPECT_EQ(detail.FieldByName("CORP").AsString(), "C002");
  EXPECT_EQ(detail.FieldByName("CMA003").AsString(), Utf8ToCodePage("客户甲", 936));
  EXPECT_EQ(detail.FieldByName("IMA005").AsString(), "6001");
  EXPECT_EQ(detail.FieldByName("PAY").AsString(), "P1");
  EXPECT_EQ(detail.FieldByName("NA004").AsString(), "1");
  EXPECT_EQ(detail.FieldByName("TG060").AsString(), "RT");
  EXPECT_EQ(detail.FieldByName("TH003").AsString(), "0001");
  EXPECT_DOUBLE_EQ(detail.FieldByName("TH035").AsFloat(), 100);
  detail.Next();
  EXPECT_EQ(detail.FieldByName("TH003").AsString(), "0002");

  // The same prepared statement reads a return.
  Run(detail, {Variant("R1"), Variant("0001"), Variant("R1"), Variant("0001")});
  ASSERT_EQ(detail.RecordCount(), 1);
  EXPECT_EQ(detail.FieldByName("MQ003").AsString(), "29");
  EXPECT_EQ(detail.FieldByName("CORP").AsString(), "C002");
  EXPECT_EQ(detail.FieldByName("IMA005").AsString(), "6002");
  // The return's TJ031 of -20 comes back under the delivery column name TH035.
  EXPECT_DOUBLE_EQ(detail.FieldByName("TH035").AsFloat(), -20);

  // The customer, the route (highest step first), the document type and a currency.
  Run(job_.qryTemp1, {Variant("C002")});
  EXPECT_EQ(job_.qryTemp1.FieldByName("MA043").AsString(), "25");
  // Of route RT's steps 1 and 2, step 2 with MB011 D1 comes first.
  Run(job_.qryMTPMB, {Variant("RT")});
  EXPECT_EQ(job_.qryMTPMB.FieldByName("MB011").AsString(), "D1");
  Run(job_.qryOther, {Variant("A1")});
  EXPECT_EQ(job_.qryOther.FieldByName("MQ006").AsInteger(), 4);
  Run(job_.SelectCMSMF, {Variant("USD")});
  EXPECT_EQ(job_.SelectCMSMF.FieldByName("MF004").AsInteger(), 3);
}

TEST_P(PreparedStatementsTest, PerDocumentStatementsFindTheirRowsThroughIndexes) {
  // What a run asks once per document must not read whole tables: its cost would grow with the
  // company's history.
  job_.SetSQL(job_.SelectACRTB, LargestLineStatement("TB017"));
  job_.AuditColumns = false;
  job_.SetSQL(job_.UpdateACRTB, UpdateLineStatement("TB018", "TB020"));
  job_.ResolvePrefix("All");
  // PostgreSQL reads tables this small whole whenever it may: with scans made dear, only a
  // statement that cannot use an index (a comparison under another collation) still scans.
  if (pg()) {
    db::TVlADOQuery setting("setting", &job_.dbBatch);
    setting.SetSQLText("SET enable_seqscan TO off");
    setting.ExecSQL();
  }
  for (db::TVlADOQuery* q :
       {&job_.qryTemp, &job_.qryTemp1, &job_.qryMTPMB, &job_.qryOther, &job_.SelectLiveLines,
        &job_.SumACRTB, &job_.UpdateACRTA, &job_.SelectCMSMF, &job_.SelectACRTB, &job_.UpdateACRTB,
        &job_.LockCOPTG, &job_.LockCOPTI}) {
    SCOPED_TRACE(q->Name());
    db::TVlADOQuery plan("plan", &job_.dbBatch);
    // PostgreSQL gives its plan text in column 0. SQLite gives its detail in column 3, as "SCAN"
    // for a table read whole and "SEARCH" otherwise.
    plan.SetSQLText((pg() ? "EXPLAIN " : "EXPLAIN QUERY PLAN ") + q->SQLText());
    // The placeholders need values for the plan to be made; these columns get numbers, the rest
    // their own names.
    Fill(plan, {"TA017", "TA018", "TA029", "TA030", "TA041", "TA042", "TB018", "TB020"}, {});
    plan.Open();
    // An empty plan would pass the loop below without checking anything.
    ASSERT_FALSE(plan.Eof());
    for (; !plan.Eof(); plan.Next()) {
      const std::string line = plan.Fields(pg() ? 0 : 3).AsString();
      EXPECT_THAT(line, Not(HasSubstr(pg() ? "Seq Scan" : "SCAN")));
    }
  }
}

TEST_P(PreparedStatementsTest, WritesADocumentWithAuditColumnsAndTotals) {
  job_.dbBatch.StartTransaction();
  InsertHeader("202403001");
  InsertLine("0001", "0001", 100);
  InsertLine("0002", "0002", 50.5);

  // The two lines sum to 100 + 50.5 = 150.5.
  Run(job_.SumACRTB, {Variant("A1"), Variant("202403001")});
  EXPECT_DOUBLE_EQ(job_.SumACRTB.FieldByName("FTB017").AsFloat(), 150.5);
  // The values are in the order WriteTotals builds them for TA017, TA018, TA029, TA030, TA041 and
  // TA042, then the key; with a rate of 1 and no tax they are 150.5 and 0.
  Run(job_.UpdateACRTA, {Variant(150.5), Variant(0.0), Variant(150.5), Variant(0.0), Variant(150.5),
                         Variant(0.0), Variant("A1"), Variant("202403001")});
  job_.dbBatch.Commit();

  // Stamped by the framework; the totals update is set without stamping.
  EXPECT_EQ(*files_->Scalar("D1",
                            "SELECT TA017 || '/' || COMPANY || CREATOR || USR_GROUP || "
                            "CREATE_DATE || '/' || FLAG || '/' || MODIFIER FROM ACRTA"),
            "150.5/C1U1G120240301101010123/1/");
  EXPECT_EQ(*files_->Scalar("D1", "SELECT COUNT(*) || CREATOR FROM ACRTB GROUP BY CREATOR"), "2U1");
  // Both lines of the delivery now have a live receivable line.
  EXPECT_EQ(Candidates(), (std::vector<std::string>{"R1-0001"}));
  Run(job_.SelectLiveLines, {Variant("S1"), Variant("0001")});
  EXPECT_EQ(job_.SelectLiveLines.RecordCount(), 2);

  // The rounding adjustment's statements: the largest line, then its amount moved.
  job_.SetSQL(job_.SelectACRTB, LargestLineStatement("TB017"));
  job_.ResolvePrefix("SelectACRTB");
  Run(job_.SelectACRTB, {Variant("A1"), Variant("202403001")});
  EXPECT_EQ(job_.SelectACRTB.FieldByName("TB003").AsString(), "0001");
  EXPECT_DOUBLE_EQ(job_.SelectACRTB.FieldByName("MAXTB017").AsFloat(), 100);
  job_.AuditColumns = false;
  job_.SetSQL(job_.UpdateACRTB, UpdateLineStatement("TB017", "TB019"));
  job_.ResolvePrefix("UpdateACRTB");
  Run(job_.UpdateACRTB, {Variant(99.99), Variant(99.99), Variant("A1"), Variant("202403001"),
                         Variant("0001"), Variant("unused")});
  EXPECT_EQ(*files_->Scalar("D1", "SELECT TB017 || '/' || TB019 FROM ACRTB WHERE TB003='0001'"),
            "99.99/99.99");
}

// SQLite's transactions hold the database's write lock from their start; a server's need the
// row lock of the source document.
using SourceLockTest = PreparedStatementsTest;
// This suite runs on PostgreSQL only, as the comment above explains.
INSTANTIATE_TEST_SUITE_P(Server, SourceLockTest, ::testing::Values(EngineKind::kPostgres),
                         [](const auto& info) { return db::EngineName(info.param); });

TEST_P(SourceLockTest, MakesAnotherRunWaitUntilTheFirstEnds) {
  job_.dbBatch.StartTransaction();
  Run(job_.LockCOPTG, {Variant("S1"), Variant("0001")});
  EXPECT_EQ(job_.LockCOPTG.RecordCount(), 1);
  // Another run's connection cannot take the lock while the first transaction holds it.
  db::TVlADOConnection other;
  other.SetConnectionString(files_->ConnectionString());
  other.Open();
  // The short lock timeout makes the waiting open fail quickly instead of blocking the test.
  db::TVlADOQuery timeout("timeout", &other);
  timeout.SetSQLText("SET lock_timeout TO '300ms'");
  timeout.ExecSQL();
  db::TVlADOQuery lock("lock", &other);
  lock.SetSQLText(job_.LockCOPTG.SQLText());
  lock.GetParam(0).SetAsString("S1");
  lock.GetParam(1).SetAsString("0001");
  other.StartTransaction();
  // The first transaction still holds the row lock on S1-0001.
  EXPECT_THAT([&] { lock.Open(); }, ThrowsMessage<db::DatabaseError>(HasSubstr("lock timeout")));
  other.Rollback();
  // Other documents stay free.
  other.StartTransaction();
  // Document 0002 does not exist, so the open returns no rows without waiting.
  lock.GetParam(1).SetAsString("0002");
  lock.Open();
  EXPECT_EQ(lock.RecordCount(), 0);
  other.Commit();
  // The commit releases the lock, so the second connection can now lock S1-0001.
  job_.dbBatch.Commit();
  other.StartTransaction();
  // The query is closed so it can be opened again with the new number.
  lock.Close();
  lock.GetParam(1).SetAsString("0001");
  lock.Open();
  EXPECT_EQ(lock.RecordCount(), 1);
  other.Commit();
}

TEST_P(PreparedStatementsTest, TakenNumberIsADuplicateAndAnEmptyRateIsRefused) {
  InsertHeader("202403001");
  // A taken number must come back as DuplicateKeyError, the error that the number count-up
  // follows.
  EXPECT_THROW(InsertHeader("202403001"), db::DuplicateKeyError);
  try {
    // An empty text for the numeric TA010 must fail with some other database error, so it is not
    // taken for a taken number. PostgreSQL and the other engines word the error differently.
    InsertHeader("202403002", Variant(""));
    ADD_FAILURE() << "an empty exchange rate was inserted";
  } catch (const db::DuplicateKeyError&) {
    ADD_FAILURE() << "a refused value reported as a duplicate key";
  } catch (const db::DatabaseError& e) {
    EXPECT_THAT(e.what(), HasSubstr(pg() ? "invalid input syntax" : "CHECK"));
  }
}

TEST_P(PreparedStatementsTest, StampedUpdateAdvancesTheChangeCounterAndWrapsAfter999) {
  InsertHeader("202403001");
  // A new stamped statement. AuditUser U2 differs from the creator U1, so the modifier's value
  // shows which user the stamp took.
  db::TVlADOQuery& stamped = job_.AddQuery("qryStamped");
  job_.AuditUser = "U2";
  job_.SetSQL(stamped, " UPDATE $$ACRTA SET TA048=:TA048  WHERE TA001=:TA001 AND TA002=:TA002 ");
  job_.ResolvePrefix("qryStamped");
  const std::vector<Variant> values = {Variant("S"), Variant("A1"), Variant("202403001")};
  // Each stamped run raises FLAG by one, from 1 after the insert to 3. MODIFIER becomes U2 and
  // MODI_DATE the run's AuditDate.
  Run(stamped, values);
  Run(stamped, values);
  EXPECT_EQ(*files_->Scalar("D1", "SELECT FLAG || MODIFIER || TA048 || MODI_DATE FROM ACRTA"),
            "3U2S20240301101010123");
  // From 999, one more stamped update brings FLAG back to 1.
  files_->Exec("D1", "UPDATE ACRTA SET FLAG = 999");
  Run(stamped, values);
  EXPECT_EQ(*files_->Scalar("D1", "SELECT FLAG FROM ACRTA"), "1");
}

}  // namespace
}  // namespace tessary
