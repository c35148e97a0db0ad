// The statements the batch framework and the invoice job run, as they write them, against
// databases built from the shipped schema, over both engines.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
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

// "$$" resolved as the framework does for company D1.
std::string Resolve(std::string sql, std::string_view qualifier = "D1.dbo.") {
  for (size_t at = sql.find("$$"); at != std::string::npos; at = sql.find("$$", at)) {
    sql.replace(at, 2, qualifier);
  }
  return sql;
}

// The framework's audit stamp of an insert with a value list.
std::string StampInsert(const std::string& sql) {
  const size_t columns_end = sql.find(')');
  const size_t values_end = sql.find(')', columns_end + 1);
  return sql.substr(0, columns_end) + ",COMPANY,CREATOR,USR_GROUP,CREATE_DATE,FLAG)" +
         sql.substr(columns_end + 1, values_end - columns_end - 1) +
         ",'C1','U1','G1','20240301101010123',1)" + sql.substr(values_end + 1);
}

const std::string kCandidates =
    " SELECT DISTINCT MF004, TG001, TG002  FROM $$COPTG INNER JOIN $$COPTH ON TG001=TH001 AND "
    "TG002=TH002  LEFT  JOIN $$COPMA COPMA ON TG004=COPMA.MA001  LEFT  JOIN $$CMSMF ON "
    "MF001='RMB' LEFT  JOIN $$CMSMQ ON MQ001=TG001  LEFT  JOIN $$ACRTB ON TB005=TH001 AND "
    "TB006=TH002 AND TB007=TH003 AND TB012<>'V'  LEFT  JOIN $$CMSNA ON NA001='2' AND "
    "NA002=TG047  WHERE TG059='Y' AND TG023='Y' AND TB005 IS NULL AND TH026='N' and MQ003='28'  "
    " AND TG011='RMB' AND TG017='1'  AND MA043='25'"
    " UNION "
    " SELECT DISTINCT MF004, TI001 TG001, TI002 TG002  FROM $$COPTI INNER JOIN $$COPTJ ON "
    "TI001=TJ001 AND TI002=TJ002  LEFT  JOIN $$COPMA COPMA ON TI004=COPMA.MA001  LEFT  JOIN "
    "$$CMSMF ON MF001='RMB' LEFT  JOIN $$CMSMQ ON MQ001=TI001  LEFT  JOIN $$ACRTB ON TB005=TJ001 "
    "AND TB006=TJ002 AND TB007=TJ003 AND TB012<>'V'  LEFT  JOIN $$CMSNA ON NA001='2' AND "
    "NA002=TI039  WHERE TI043='y' AND TI019='Y' AND TB005 IS NULL and MQ003='29'  AND TJ024='N' "
    " ORDER BY TG001, TG002 ";

const std::string kDetails =
    " SELECT MQ003, TG001, TG002, TG003, CMSNA.*, CASE WHEN COPMA.MA066='Y' AND "
    "COPMA.MA065<>'' THEN COPMA.MA065 ELSE TG004 END CORP,  TG020, COPMA.MA025 CMA025, "
    "COPMA.MA046 CMA046, COPMA.MA071 CMA071, TG004, TH018, TH008, TH012, TH025, "
    "TH030,COPMA.MA003 CMA003, TH001, TH002, TH003, TH035, TH036, TH037, TH038, INVMA.MA005 "
    "IMA005, TH004, TH005, TH006, TH009,  TG005, TG007, TG010, TG011, TG012, TG013, TG014, TG015, "
    "TG016, TG017, TG021, TG025, TG026, TG030, TG031, TG039, TG040, TG045, TG046, TG044, TG060, "
    "TG047 PAY, COPMA.*  FROM $$COPTG LEFT JOIN $$COPMA COPMA ON COPMA.MA001=TG004  LEFT JOIN "
    "$$COPTH ON TH001=TG001 AND TH002=TG002  LEFT JOIN $$CMSMQ ON MQ001=TG001  LEFT JOIN $$ACRTB "
    "ON TB005=TH001 AND TB006=TH002 AND TB007=TH003 AND TB012<>'V'  LEFT JOIN $$CMSNA CMSNA ON "
    "NA001='2' AND NA002=TG047  LEFT JOIN $$INVMB ON MB001=TH004 "
    " LEFT JOIN $$INVMA INVMA ON INVMA.MA001='1' AND INVMA.MA002=MB005 "
    " WHERE TG059='Y' AND TG001=:TG001 AND TG002=:TG002 AND TB005 IS NULL AND TG023='Y' AND "
    "TH026='N'  AND TG011='RMB' AND TG017='1' "
    " UNION ALL "
    " SELECT MQ003, TI001 TG001, TI002 TG002, TI003 TG003, CMSNA.*, CASE WHEN COPMA.MA066='Y' AND "
    "COPMA.MA065<>'' THEN COPMA.MA065 ELSE TI004 END CORP,  TI020 TG020, COPMA.MA025 CMA025, "
    "COPMA.MA046 CMA046, COPMA.MA071 CMA071, TI004 TG004, TJ023 TH018, TJ007 TH008, TJ011 TH012, "
    "'1' TH025, TJ028 TH030,COPMA.MA003 CMA003, TJ001 TH001, TJ002 TH002, TJ003 TH003, TJ031 "
    "TH035, "
    "TJ032 TH036, TJ033 TH037, TJ034 TH038, INVMA.MA006 IMA005, TJ004 TH004, TJ005 TH005, TJ006 "
    "TH006, TJ008 TH009,  TI005 TG005, TI021 TG007, TI007 TG010, TI008 TG011, TI009 TG012,  TI010 "
    "TG013, TI014 TG014, TI015 TG015, TI012 TG016,  TI013 TG017, TI017 AS TG021, TI011 TG025, "
    "TI022 "
    "TG026,  TI026 TG030, TI027 TG031, '' TG039, '' TG040, TI037 TG045, TI038 TG046, TI036 TG044, "
    "TI042 TG060, TI039 PAY, COPMA.*  FROM $$COPTI LEFT JOIN $$COPMA COPMA ON COPMA.MA001=TI004  "
    "LEFT JOIN $$COPTJ ON TJ001=TI001 AND TJ002=TI002  LEFT JOIN $$CMSMQ ON MQ001=TI001  LEFT JOIN "
    "$$ACRTB ON TB005=TJ001 AND TB006=TJ002 AND TB007=TJ003 AND TB012<>'V'  LEFT JOIN $$CMSNA "
    "CMSNA ON NA001='2' AND NA002=TI039  LEFT JOIN $$INVMB ON MB001=TJ004 "
    " LEFT JOIN $$INVMA INVMA ON INVMA.MA001='1' AND INVMA.MA002=MB005 "
    " WHERE TI043='y' AND TI001=:TI001 AND TI002=:TI002 AND TB005 IS NULL AND TI019='Y' AND "
    "TJ024='N'  AND TI008='RMB' AND TI013='1' "
    " ORDER BY TH001,TH002,TH003 ";

const std::string kHeaderInsert =
    " INSERT INTO $$ACRTA(TA001, TA002, TA003, TA004, TA005, TA006, TA007, TA008, TA009, TA010, "
    "TA011, TA012, TA013, TA014, TA015, TA016, TA017, TA018, TA019, TA020, TA021, TA025, TA026, "
    "TA027, TA029, TA030, TA032, TA033, TA036, TA038, TA039, TA028, TA037, TA040, TA041, TA042, "
    "TA043, TA044, TA045, TA046, TA048, TA049, TA050, TA051, TA052, TA053, TA022, TA031, TA056, "
    "TA058, TA059, TA060, TA070, TA073, TA079, TA080, TA081, TA082, TA083, TA084, TA085, TA086, "
    "TA087, TA088, TA089, TA090, TA091, TA092, TA093, TA094, TA095, TA096, TA097, TA098, TA099, "
    "TA100)  VALUES(:TA001, :TA002, :TA003, :TA004, :TA005, :TA006, :TA007, :TA008, :TA009, "
    ":TA010, :TA011, :TA012, :TA013, :TA014, :TA015, :TA016, :TA017, :TA018, :TA019, :TA020, "
    ":TA021, :TA025, :TA026, :TA027, :TA029, :TA030, :TA032, :TA033, :TA036, :TA038, :TA039, "
    ":TA028, :TA037, :TA040, :TA041, :TA042, :TA043, :TA044, :TA045, :TA046, :TA048, :TA049, "
    ":TA050, :TA051, :TA052, :TA053, :TA022,      0,   '',      0,      0,      0, :TA070,  'N', "
    ":TA079, :TA080, :TA081, :TA082,  'N',   '',   '',   '',  '1',  'N',   '',   '',   '',   '',   "
    "'',   '',   '',   '', :TA097,      0,      0,  '1') ";

const std::string kLineInsert =
    " INSERT INTO $$ACRTB(TB001, TB002, TB003, TB004, TB005, TB006,  TB007, TB008, TB009, TB010, "
    "TB012, TB015,  TB017, TB018, TB019, TB020, TB021, TB011, TB013, TB022, TB023, TB024, TB043,  "
    "TB044, TB045, TB046, TB047, TB048, TB049, TB050, TB051, TB052, TB039, TB040, TB041, TB042)  "
    "VALUES(:TB001, :TB002, :TB003, :TB004, :TB005, :TB006, :TB007, :TB008, :TB009, :TB010, "
    ":TB012, :TB015, :TB017, :TB018, :TB019, :TB020, :TB021, :TB011, :TB013, :TB022, :TB023, "
    ":TB024, 0.0,    0.0,    0.0,    0.0,    0.0, :TB048, '1',    0.0, :TB051, :TB052, :TB039, "
    ":TB040, :TB041, :TB042) ";

class StatementsTest : public ::testing::TestWithParam<EngineKind> {
 protected:
  StatementsTest() : files_(GetParam()) {
    files_.ExecSchema("PLAT", "platform.sql");
    files_.ExecSchema("D1", "company.sql");
    files_.Exec("PLAT",
                "INSERT INTO VLTMC (MC003, MC004, MC005) VALUES ('', 'ACRI02X', 'ACRI02');"
                "INSERT INTO MSGCHT (TYPE, ID, MSG) VALUES ('B', '100001', '抢单号一直失败');");
    files_.Exec(
        "D1",
        "INSERT INTO CMSMF (MF001, MF004) VALUES ('RMB', 2);"
        "INSERT INTO CMSMQ (MQ001, MQ003, MQ006, MQ015) VALUES ('S1', '28', 0, 'N'), "
        "  ('R1', '29', 0, 'N'), ('A1', '61', 4, 'Y');"
        "INSERT INTO COPMA (MA001, MA003, MA025, MA043, MA065, MA066) VALUES "
        "  ('C001', '客户甲', 'p', '25', 'C002', 'Y'), ('C002', '客户乙', 'q', '25', '', 'N');"
        "INSERT INTO CMSNA (NA001, NA002, NA004) VALUES ('2', 'P1', '1');"
        "INSERT INTO INVMB (MB001, MB005) VALUES ('I1', 'G1');"
        "INSERT INTO INVMA (MA001, MA002, MA005, MA006) VALUES ('1', 'G1', '6001', '6002');"
        "INSERT INTO AJSMA (MA005) VALUES ('1');"
        "INSERT INTO MTPMB (MB001, MB002) VALUES ('RT', '1'), ('RT', '2');"
        "INSERT INTO ADMMF (MF001, MF004) VALUES ('U1', 'G1');"
        "INSERT INTO CMSMA (MA001, MA060) VALUES ('C1', 'Y');"
        "INSERT INTO ADMMQ (MQ001, MQ002, MQ003, MQ004) VALUES ('ACRI02', '****', 'Y', 'm1'), "
        "  ('ACRI02', 'A1', 'N', 'm2');"
        "INSERT INTO COPTG (TG001, TG002, TG003, TG004, TG011, TG012, TG017, TG023, TG047, TG059) "
        "  VALUES ('S1', '0001', '20240305', 'C001', 'RMB', 1, '1', 'Y', 'P1', 'Y');"
        "INSERT INTO COPTH (TH001, TH002, TH003, TH004, TH035) VALUES "
        "  ('S1', '0001', '0001', 'I1', 100), ('S1', '0001', '0002', 'I1', 50.5);"
        "INSERT INTO COPTI (TI001, TI002, TI003, TI004, TI008, TI013, TI019, TI039, TI043) "
        "  VALUES ('R1', '0001', '20240306', 'C002', 'RMB', '1', 'Y', 'P1', 'Y');"
        "INSERT INTO COPTJ (TJ001, TJ002, TJ003, TJ004, TJ031) VALUES "
        "  ('R1', '0001', '0001', 'I1', -20);");
    db_.SetConnectionString(files_.ConnectionString());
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

  std::vector<std::string> Candidates() {
    auto q = Query(Resolve(kCandidates));
    q->Open();
    std::vector<std::string> keys;
    for (; !q->Eof(); q->Next()) {
      EXPECT_EQ(q->FieldByName("MF004").AsInteger(), 2);
      keys.push_back(q->FieldByName("TG001").AsString() + "-" + q->FieldByName("TG002").AsString());
    }
    return keys;
  }

  void InsertHeader(const std::string& number, Variant exchange_rate = Variant(1.0)) {
    auto q = Query(Resolve(StampInsert(kHeaderInsert)));
    ASSERT_EQ(q->GetParamsCount(), 53);
    Fill(*q,
         {"TA010", "TA017", "TA018", "TA029", "TA030", "TA028", "TA037", "TA040", "TA041", "TA042",
          "TA046"},
         {{"TA001", Variant("A1")}, {"TA002", Variant(number)}, {"TA010", exchange_rate}});
    EXPECT_EQ(q->ExecSQL(), 1);
  }

  void InsertLine(const std::string& line, const std::string& source_line, double amount) {
    auto q = Query(Resolve(StampInsert(kLineInsert)));
    ASSERT_EQ(q->GetParamsCount(), 29);
    Fill(*q,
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
    EXPECT_EQ(q->ExecSQL(), 1);
  }

  TestDatabases files_;
  TVlADOConnection db_;
};

INSTANTIATE_TEST_SUITE_P(Engines, StatementsTest,
                         ::testing::Values(EngineKind::kSqlite, EngineKind::kOdbc),
                         [](const auto& info) { return EngineName(info.param); });

TEST_P(StatementsTest, SelectsCandidatesAndTheirDetailLines) {
  EXPECT_EQ(Candidates(), (std::vector<std::string>{"R1-0001", "S1-0001"}));

  auto detail = Query(Resolve(kDetails));
  ASSERT_EQ(detail->GetParamsCount(), 4);
  for (int i = 0; i < 4; ++i) detail->GetParam(i).SetAsString(i % 2 == 0 ? "S1" : "0001");
  detail->Open();
  ASSERT_EQ(detail->RecordCount(), 2);
  EXPECT_EQ(detail->FieldByName("MQ003").AsString(), "28");
  EXPECT_EQ(detail->FieldByName("CORP").AsString(), "C002");
  EXPECT_EQ(detail->FieldByName("CMA003").AsString(), Utf8ToCodePage("客户甲", 936));
  EXPECT_EQ(detail->FieldByName("IMA005").AsString(), "6001");
  EXPECT_EQ(detail->FieldByName("PAY").AsString(), "P1");
  EXPECT_EQ(detail->FieldByName("NA004").AsString(), "1");
  EXPECT_EQ(detail->FieldByName("TH003").AsString(), "0001");
  EXPECT_DOUBLE_EQ(detail->FieldByName("TH035").AsFloat(), 100);
  detail->Next();
  EXPECT_EQ(detail->FieldByName("TH003").AsString(), "0002");

  // The same prepared statement reads a return.
  detail->Close();
  for (int i = 0; i < 4; ++i) detail->GetParam(i).SetAsString(i % 2 == 0 ? "R1" : "0001");
  detail->Open();
  ASSERT_EQ(detail->RecordCount(), 1);
  EXPECT_EQ(detail->FieldByName("MQ003").AsString(), "29");
  EXPECT_EQ(detail->FieldByName("CORP").AsString(), "C002");
  EXPECT_EQ(detail->FieldByName("IMA005").AsString(), "6002");
  EXPECT_DOUBLE_EQ(detail->FieldByName("TH035").AsFloat(), -20);
}

TEST_P(StatementsTest, PerDocumentStatementsFindTheirRowsThroughIndexes) {
  // What a run asks once per document, its own statements and those of the servers, must not
  // read whole tables: their cost would grow with the company's history.
  const std::string statements[] = {
      kDetails,
      " SELECT MA003, MA010, MA043, MA044, MA045 FROM $$COPMA WHERE MA001=:MA001 ",
      " SELECT * FROM $$MTPMB  WHERE MB001=:MB001  ORDER BY MB002 DESC ",
      " SELECT TB007 FROM $$ACRTB WHERE TB005=:TB005 AND TB006=:TB006 AND TB012<>'V' ",
      " SELECT SUM(TB017) FTB017, SUM(TB018) FTB018,  SUM(TB019) FTB019, SUM(TB020) FTB020  FROM "
      "$$ACRTB  WHERE TB001=:TB001 AND TB002=:TB002 ",
      " UPDATE $$ACRTA SET TA017=:TA017, TA018=:TA018,  TA029=:TA029, TA030=:TA030,  "
      "TA041=:TA041, TA042=:TA042  WHERE TA001=:TA001 AND TA002=:TA002 ",
      "SELECT MQ006 FROM $$CMSMQ WHERE MQ001=:MQ001",
      "SELECT MAX(TA002) AS MAXNO FROM $$ACRTA WHERE TA001=:TA001 AND TA002 BETWEEN :LOW AND "
      ":HIGH AND len(TA002)=:LEN",
      "SELECT TOP 1 XR004 FROM $$CMSXR WHERE XR001=:XR001 AND XR002=:XR002 AND XR003<=:XR003 "
      "ORDER BY XR003 DESC",
  };
  for (const std::string& sql : statements) {
    SCOPED_TRACE(sql);
    auto plan = Query("EXPLAIN QUERY PLAN " + Resolve(sql));
    Fill(*plan, {}, {});
    plan->Open();
    ASSERT_FALSE(plan->Eof());
    for (; !plan->Eof(); plan->Next()) {
      EXPECT_THAT(plan->FieldByName("detail").AsString(), Not(HasSubstr("SCAN")));
    }
  }
}

TEST_P(StatementsTest, WritesADocumentWithAuditColumnsAndTotals) {
  db_.StartTransaction();
  InsertHeader("202403001");
  InsertLine("0001", "0001", 100);
  InsertLine("0002", "0002", 50.5);

  auto sum = Query(Resolve(
      " SELECT SUM(TB017) FTB017, SUM(TB018) FTB018,  SUM(TB019) FTB019, SUM(TB020) FTB020  FROM "
      "$$ACRTB  WHERE TB001=:TB001 AND TB002=:TB002 "));
  sum->GetParam(0).SetAsString("A1");
  sum->GetParam(1).SetAsString("202403001");
  sum->Open();
  EXPECT_DOUBLE_EQ(sum->FieldByName("FTB017").AsFloat(), 150.5);

  auto update =
      Query(Resolve(" UPDATE $$ACRTA SET TA017=:TA017, TA018=:TA018,  TA029=:TA029, TA030=:TA030,  "
                    "TA041=:TA041, TA042=:TA042  WHERE TA001=:TA001 AND TA002=:TA002 "));
  const Variant values[] = {Variant(150.5), Variant(0.0), Variant(150.5), Variant(0.0),
                            Variant(150.5), Variant(0.0), Variant("A1"),  Variant("202403001")};
  for (int i = 0; i < 8; ++i) update->GetParam(i).SetValue(values[i]);
  EXPECT_EQ(update->ExecSQL(), 1);
  db_.Commit();

  EXPECT_EQ(*files_.Scalar("D1",
                           "SELECT TA017 || '/' || COMPANY || CREATOR || USR_GROUP || "
                           "CREATE_DATE || '/' || FLAG FROM ACRTA"),
            "150.5/C1U1G120240301101010123/1");
  EXPECT_EQ(*files_.Scalar("D1", "SELECT COUNT(*) || CREATOR FROM ACRTB"), "2U1");
  // Both lines of the delivery now have a live receivable line.
  EXPECT_EQ(Candidates(), (std::vector<std::string>{"R1-0001"}));

  auto largest = Query(
      Resolve(" SELECT TB001,TB002,TB003,MAX(TB017) MAXTB017 FROM $$ACRTB  WHERE TB001=:TB001 AND "
              "TB002=:TB002  GROUP BY TB001,TB002,TB003  ORDER BY MAX(ABS(TB017)) DESC "));
  largest->GetParam(0).SetAsString("A1");
  largest->GetParam(1).SetAsString("202403001");
  largest->Open();
  EXPECT_EQ(largest->FieldByName("TB003").AsString(), "0001");
  EXPECT_DOUBLE_EQ(largest->FieldByName("MAXTB017").AsFloat(), 100);
}

TEST_P(StatementsTest, TakenNumberIsADuplicateAndAnEmptyRateIsRefused) {
  InsertHeader("202403001");
  EXPECT_THROW(InsertHeader("202403001"), DuplicateKeyError);
  try {
    InsertHeader("202403002", Variant(""));
    ADD_FAILURE() << "an empty exchange rate was inserted";
  } catch (const DuplicateKeyError&) {
    ADD_FAILURE() << "a refused value reported as a duplicate key";
  } catch (const DatabaseError& e) {
    EXPECT_THAT(e.what(), HasSubstr("CHECK"));
  }
}

TEST_P(StatementsTest, StampedUpdateAdvancesTheChangeCounterAndWrapsAfter999) {
  InsertHeader("202403001");
  auto stamped = Query(
      Resolve(" UPDATE $$ACRTA SET COMPANY='C1', MODIFIER='U2', MODI_DATE='20240302101010123',  "
              "FLAG=(convert(int,$$ACRTA.FLAG))%999+1, TA048=:TA048  WHERE TA001=:TA001 AND "
              "TA002=:TA002 "));
  stamped->GetParam(0).SetAsString("S");
  stamped->GetParam(1).SetAsString("A1");
  stamped->GetParam(2).SetAsString("202403001");
  EXPECT_EQ(stamped->ExecSQL(), 1);
  EXPECT_EQ(stamped->ExecSQL(), 1);
  EXPECT_EQ(*files_.Scalar("D1", "SELECT FLAG || MODIFIER || TA048 FROM ACRTA"), "3U2S");
  files_.Exec("D1", "UPDATE ACRTA SET FLAG = 999");
  stamped->ExecSQL();
  EXPECT_EQ(*files_.Scalar("D1", "SELECT FLAG FROM ACRTA"), "1");

  // The e-sign status update is written without stamping.
  auto status =
      Query(Resolve(" UPDATE $$ACRTA SET TA048='0' WHERE TA001='A1' AND TA002='202403001' "));
  EXPECT_EQ(status->ExecSQL(), 1);
}

TEST_P(StatementsTest, ReadsSettingsTheFrameworkAsksFor) {
  struct Case {
    std::string sql;
    std::vector<std::string> params;
    std::string field;
    std::string want;
  };
  const std::string kSetting =
      " SELECT top  1   MQ003,MQ004   FROM  $$ADMMQ  WHERE  MQ001=:MQ001 AND  (MQ002=:MQ002  OR  "
      "MQ002='****') order  by    MQ002 DESC  ";
  const Case cases[] = {
      {Resolve(kSetting), {"ACRI02", "A1"}, "MQ004", "m2"},
      {Resolve(kSetting), {"ACRI02", "A2"}, "MQ003", "Y"},
      {Resolve(" SELECT MQ001,MQ002,MQ003 \r\n FROM $$ADMMQ AS ADMMQ \r\n WHERE MQ001=:MQ001 AND "
               "(MQ002=:MQ002 OR MQ002='****') ",
               "D1.."),
       {"ACRI02", "A1"},
       "MQ001",
       "ACRI02"},
      {"  SELECT  MA060  FROM  " + Resolve("$$CMSMA   "), {}, "MA060", "Y"},
      {Resolve(" SELECT MF004 FROM $$ADMMF WHERE MF001='U1'"), {}, "MF004", "G1"},
      {" SELECT * FROM VLTMC WHERE MC005='ACRI02'", {}, "MC004", "ACRI02X"},
      {Resolve("SELECT MA005 FROM $$AJSMA AS AJSMA"), {}, "MA005", "1"},
      {Resolve(" SELECT CMSMQ.* FROM $$CMSMQ CMSMQ WHERE MQ001=:MQ001 "), {"A1"}, "MQ006", "4"},
      {Resolve(" SELECT * FROM $$CMSMF WHERE MF001=:MF001 "), {"RMB"}, "MF004", "2"},
      {Resolve(" SELECT MA003, MA010, MA043, MA044, MA045 FROM $$COPMA WHERE MA001=:MA001 "),
       {"C002"},
       "MA043",
       "25"},
      {Resolve(" SELECT * FROM $$MTPMB  WHERE MB001=:MB001  ORDER BY MB002 DESC "),
       {"RT"},
       "MB002",
       "2"},
      {Resolve(" SELECT MQ001,MQ002,MQ003  FROM $$ADMMQ AS ADMMQ  WHERE MQ001='ACRI02' AND "
               "((MQ002=:TA001) OR (MQ002='****')) "),
       {"A9"},
       "MQ002",
       "****"},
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
  EXPECT_THAT(text, HasSubstr("SQLite 3."));
  EXPECT_THAT(text, Not(HasSubstr(" 6.50")));
  EXPECT_THAT(text, Not(HasSubstr(" 7.00")));

  auto today = Query("Select TODAY=getdate()");
  today->Open();
  const std::string stamp = today->FieldByName("TODAY").AsString();
  ASSERT_EQ(stamp.size(), 23u) << stamp;  // YYYY-MM-DD HH:MM:SS.SSS
  EXPECT_EQ(stamp[10], ' ');
  EXPECT_LT(std::fabs(today->FieldByName("TODAY").AsDateTime().value - Now().value), 1.0);
}

TEST_P(StatementsTest, ApprovalProbeTellsNumbersFromTexts) {
  InsertHeader("202403001");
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
