/*
 * Builds demo installations in a temporary directory for each test and checks the seeding against
 * the database itself. It compares SeedSummary with row counts and with CountOpenWork, and checks
 * receivable number lengths across document counts and that every mixed kind of document exists at
 * 10 documents. It also checks amount and reference rules, that a seed repeats exactly, and the
 * errors SeedCompany raises. Count opens the SQLite company file again for each query, and Dump
 * lists every row of the seeded tables so that two builds can be compared. RunParams is checked on
 * its own, without a database.
 */
#include "demo/demo_company.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "demo/sqlite_statement.h"
#include "platform/exception.h"
#include "schema/sqlite_file.h"

namespace tessary::demo {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class DemoCompanyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name together keep tests in separate processes, and the tests of
    // one process, out of each other's directories; remove_all clears a leftover directory of the
    // same name.
    dir_ = fs::temp_directory_path() /
           ("tessary-demo-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Returns the first column of the first row, or 0 when the query gives no row, because that is
  // what QueryInt does.
  int64_t Count(const DemoInstallation& demo, const std::string& sql) {
    return QueryInt(SqliteFile::Open(demo.company_database).get(), sql);
  }
  // Every row of the tables the seeding writes, for comparing two seedings.
  std::vector<std::string> Dump(const fs::path& db) {
    std::vector<std::string> all;
    SqliteFile file = SqliteFile::Open(db);
    // Tables come in a fixed order and each row is prefixed with its table name, so two dumps are
    // equal only when they hold the same rows in the same order.
    for (const char* table :
         {"CMSSY", "CMSXR", "CMSMF", "CMSMQ", "CMSNA", "COPMA", "INVMA", "INVMB", "AJSMA", "MTPMB",
          "ADMMF", "CMSMA", "ADMUF", "COPTG", "COPTH", "COPTI", "COPTJ", "ACRTA", "ACRTB"}) {
      for (std::string& row : file.Run(std::string("SELECT * FROM ") + table)) {
        all.push_back(table + (": " + row));
      }
    }
    return all;
  }

  fs::path dir_;
};

TEST_F(DemoCompanyTest, SummaryMatchesTheRowsAndTheOpenLinesForEverySize) {
  struct Case {
    int documents, lines;
    bool mixed;
  };
  // The cases are the smallest size that must hold every kind (10), one line per document at a
  // count that is not a multiple of five (37), the default size, and a plain seeding.
  constexpr Case kCases[] = {{10, 3, true}, {37, 1, true}, {200, 5, true}, {25, 5, false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.documents) + " x " + std::to_string(c.lines) +
                 (c.mixed ? " mixed" : " plain"));
    // Every case builds over the same dir_, so each build must replace the databases of the one
    // before.
    const DemoInstallation demo = BuildDemoInstallation(
        dir_, {.documents = c.documents, .lines_per_document = c.lines, .mixed = c.mixed});
    const SeedSummary& s = demo.seeded;
    EXPECT_EQ(s.deliveries + s.returns, c.documents);
    // COPTG holds the delivery headers and COPTI the return headers; COPTH and COPTJ hold their
    // lines.
    EXPECT_EQ(Count(demo, "SELECT COUNT(*) FROM COPTG"), s.deliveries);
    EXPECT_EQ(Count(demo, "SELECT COUNT(*) FROM COPTI"), s.returns);
    EXPECT_EQ(s.source_lines, c.documents * c.lines);
    EXPECT_EQ(Count(demo, "SELECT (SELECT COUNT(*) FROM COPTH) + (SELECT COUNT(*) FROM COPTJ)"),
              s.source_lines);
    // ACRTA and ACRTB hold the receivable headers and lines seeded as the work of earlier runs.
    EXPECT_EQ(Count(demo, "SELECT COUNT(*) FROM ACRTA"), s.existing_documents);
    EXPECT_EQ(Count(demo, "SELECT COUNT(*) FROM ACRTB"), s.existing_lines);

    // CountOpenWork finds the open lines with its own SQL, so agreement checks the summary against
    // the rows and not against the seeding's own tally.
    const OpenWork open = CountOpenWork(demo.company_database);
    EXPECT_EQ(open.lines, s.open_lines);
    EXPECT_EQ(open.deliveries + open.returns, s.open_documents);
    // A plain seeding leaves nothing out of the run: every document and line is open and no
    // earlier receivable exists.
    if (!c.mixed) {
      EXPECT_EQ(s.open_documents, c.documents);
      EXPECT_EQ(s.open_lines, c.documents * c.lines);
      EXPECT_EQ(s.existing_documents, 0);
    }
  }
}

// Another run may take a number first; the job then counts it up, which it does only for
// numbers of at most 11 characters.
TEST_F(DemoCompanyTest, ReceivableNumbersKeepToElevenCharactersUpToTenThousandDocuments) {
  // date_kind is the stored Sys001 setting (SY002), number_date the expected number prefix, and
  // serial_length the serial digits (MQ006) of document type 61.
  struct Case {
    int documents;
    std::string_view date_kind, number_date;
    int serial_length;
  };
  // 999 documents fit a 3-digit serial after the 8-character 20240331 (8 + 3 = 11). From 1,000 on,
  // the serial needs 4 digits, so the prefix drops to the 7-character 1130331 (7 + 4 = 11), which
  // still holds 9,999.
  constexpr Case kCases[] = {
      {999, "1", "20240331", 3}, {1000, "5", "1130331", 4}, {9999, "5", "1130331", 4}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.documents) + " documents");
    // Each case gets its own subdirectory, which is removed once its checks are done.
    const fs::path dir = dir_ / std::to_string(c.documents);
    const DemoInstallation demo =
        BuildDemoInstallation(dir, {.documents = c.documents, .lines_per_document = 1});
    SqliteFile db = SqliteFile::Open(demo.company_database);
    EXPECT_EQ(db.Run("SELECT SY002 FROM CMSSY WHERE SY001 = 'Sys001'"),
              std::vector<std::string>{std::string(c.date_kind)});
    EXPECT_EQ(db.Run("SELECT DISTINCT MQ006 FROM CMSMQ WHERE MQ003 = '61'"),
              std::vector<std::string>{std::to_string(c.serial_length)});
    EXPECT_EQ(demo.seeded.number_date, c.number_date);
    EXPECT_LE(demo.seeded.number_date.size() + c.serial_length, 11u);
    // The earlier runs' documents are numbered the same way.
    ASSERT_GT(demo.seeded.existing_documents, 0);
    // Counts earlier receivable numbers (TA002) whose length is not prefix plus serial, or whose
    // start differs from the prefix minus its last four characters. For 1130331 that compares the
    // first 3 characters, '113'; for 20240331, the first 4, '2024'.
    EXPECT_EQ(Count(demo, "SELECT COUNT(*) FROM ACRTA WHERE LENGTH(TA002) <> " +
                              std::to_string(c.number_date.size() + c.serial_length) +
                              " OR substr(TA002, 1, " + std::to_string(c.number_date.size() - 4) +
                              ") <> '" +
                              std::string(c.number_date.substr(0, c.number_date.size() - 4)) + "'"),
              0);
    fs::remove_all(dir);
  }
}

TEST_F(DemoCompanyTest, TenDocumentsAlreadyHoldEveryKindOfDocument) {
  const DemoInstallation demo =
      BuildDemoInstallation(dir_, {.documents = 10, .lines_per_document = 3});
  struct Case {
    const char* what;
    const char* sql;
  };
  const OpenWork open = CountOpenWork(demo.company_database);
  EXPECT_GT(open.deliveries, 0);
  EXPECT_GT(open.returns, 0);
  // Each query must find at least one row. The test names R02 and R04 as routes of BRANCH and R03
  // as a route whose last step moved to DEMO.
  constexpr Case kCases[] = {
      {"delivery on a route of BRANCH", "SELECT COUNT(*) FROM COPTG WHERE TG060 IN ('R02', 'R04')"},
      {"delivery not approved", "SELECT COUNT(*) FROM COPTG WHERE TG059 = 'N'"},
      {"delivery after the date range", "SELECT COUNT(*) FROM COPTG WHERE TG003 > '20240331'"},
      {"live receivable line", "SELECT COUNT(*) FROM ACRTB WHERE TB012 = 'N'"},
      {"voided receivable line", "SELECT COUNT(*) FROM ACRTB WHERE TB012 = 'V'"},
      {"closed line", "SELECT COUNT(*) FROM COPTH WHERE TH026 = 'Y'"},
      {"route whose last step moved to DEMO", "SELECT COUNT(*) FROM COPTG WHERE TG060 = 'R03'"},
      {"foreign currency", "SELECT COUNT(*) FROM COPTG WHERE TG011 <> 'NTD'"},
      {"partly invoiced delivery",
       "SELECT COUNT(*) FROM COPTG WHERE EXISTS (SELECT 1 FROM ACRTB WHERE TB005 = TG001 AND "
       "TB006 = TG002 AND TB012 = 'N') AND EXISTS (SELECT 1 FROM COPTH WHERE TH001 = TG001 AND "
       "TH002 = TG002 AND NOT EXISTS (SELECT 1 FROM ACRTB WHERE TB005 = TH001 AND TB006 = TH002 "
       "AND TB007 = TH003))"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_GT(Count(demo, c.sql), 0);
  }
}

TEST_F(DemoCompanyTest, AmountsAreConsistentAndKeepTheirCurrencysDecimals) {
  // 120 documents with the default 5 lines each, mixed.
  const DemoInstallation demo = BuildDemoInstallation(dir_, {.documents = 120});
  struct Case {
    const char* what;
    const char* sql;  // counts the rows that break the rule
  };
  // Every query counts the rows that break a rule, so each must give 0; sums are compared within
  // 1e-6 because they are floating point.
  constexpr Case kCases[] = {
      {"delivery totals are the sums of the lines",
       "SELECT COUNT(*) FROM COPTG WHERE abs(TG013 - (SELECT SUM(TH035) FROM COPTH WHERE TH001 = "
       "TG001 AND TH002 = TG002)) > 1e-6 OR abs(TG025 - (SELECT SUM(TH036) FROM COPTH WHERE "
       "TH001 = TG001 AND TH002 = TG002)) > 1e-6"},
      {"return totals are the sums of the lines",
       "SELECT COUNT(*) FROM COPTI WHERE abs(TI010 - (SELECT SUM(TJ031) FROM COPTJ WHERE TJ001 = "
       "TI001 AND TJ002 = TI002)) > 1e-6"},
      {"returns carry negative amounts",
       "SELECT COUNT(*) FROM COPTJ WHERE TJ031 >= 0 OR TJ033 >= 0"},
      {"deliveries carry positive amounts", "SELECT COUNT(*) FROM COPTH WHERE TH035 <= 0"},
      {"local amounts have no decimals", "SELECT COUNT(*) FROM COPTH WHERE TH037 <> round(TH037)"},
      {"foreign amounts have two decimals",
       "SELECT COUNT(*) FROM COPTH JOIN COPTG ON TG001 = TH001 AND TG002 = TH002 WHERE TG011 <> "
       "'NTD' AND abs(TH035 * 100 - round(TH035 * 100)) > 1e-6"},
      {"every foreign currency has a rate for the run",
       "SELECT COUNT(*) FROM COPTG WHERE TG011 <> 'NTD' AND NOT EXISTS (SELECT 1 FROM CMSXR "
       "WHERE XR001 = TG011 AND XR002 = 'I' AND XR003 <= '20240331')"},
      {"earlier receivable totals are the sums of their lines",
       "SELECT COUNT(*) FROM ACRTA WHERE abs(TA029 - (SELECT SUM(TB017) FROM ACRTB WHERE TB001 = "
       "TA001 AND TB002 = TA002)) > 1e-6 OR abs(TA017 - (SELECT SUM(TB019) FROM ACRTB WHERE "
       "TB001 = TA001 AND TB002 = TA002)) > 1e-6"},
      {"every payment term used exists",
       "SELECT COUNT(*) FROM COPTG WHERE TG047 <> '' AND NOT EXISTS (SELECT 1 FROM CMSNA WHERE "
       "NA001 = '2' AND NA002 = TG047)"},
      {"every item has a category of the level AJSMA names",
       "SELECT COUNT(*) FROM INVMB WHERE NOT EXISTS (SELECT 1 FROM INVMA, AJSMA WHERE INVMA.MA001 "
       "= AJSMA.MA005 AND INVMA.MA002 = MB005)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Count(demo, c.sql), 0);
  }
}

TEST_F(DemoCompanyTest, SameSeedSameRowsAndRebuildingResets) {
  const fs::path a = dir_ / "a", b = dir_ / "b";
  // a and b use the same default seed; seed 99 must change the rows, and building b again with the
  // default seed must make it equal to a once more.
  BuildDemoInstallation(a, {.documents = 40});
  const DemoInstallation second = BuildDemoInstallation(b, {.documents = 40});
  EXPECT_EQ(Dump(a / "DEMO.sqlite"), Dump(b / "DEMO.sqlite"));
  BuildDemoInstallation(b, {.documents = 40, .seed = 99});
  EXPECT_NE(Dump(a / "DEMO.sqlite"), Dump(b / "DEMO.sqlite"));

  // Building again over an installation replaces its data.
  const DemoInstallation again = BuildDemoInstallation(b, {.documents = 40});
  EXPECT_EQ(Dump(a / "DEMO.sqlite"), Dump(b / "DEMO.sqlite"));
  EXPECT_EQ(again.company_database, fs::absolute(b / "DEMO.sqlite"));
  EXPECT_TRUE(fs::exists(b / "BRANCH.sqlite"));
  // data_dir equals directory because the company databases lie directly in the installation
  // directory.
  EXPECT_EQ(again.installation.data_dir, again.installation.directory);
}

TEST_F(DemoCompanyTest, RefusesBadSizesAndASecondSeedingLeavesTheFirstIntact) {
  const DemoInstallation demo = BuildDemoInstallation(dir_, {.documents = 10});
  EXPECT_THAT(
      [&] { SeedCompany(demo.company_database, {.documents = 10, .lines_per_document = 0}); },
      ThrowsMessage<Exception>(HasSubstr("at least one line")));
  EXPECT_THAT([&] { SeedCompany(demo.company_database, {.documents = -1}); },
              ThrowsMessage<Exception>(HasSubstr("-1 documents")));
  // The third seeding collides with rows already there (UNIQUE constraint failed), and because
  // seeding runs in one transaction the dump must not change.
  const std::vector<std::string> before = Dump(demo.company_database);
  EXPECT_THAT([&] { SeedCompany(demo.company_database, {.documents = 10}); },
              ThrowsMessage<Exception>(AllOf(HasSubstr("cannot seed the demo company into"),
                                             HasSubstr("UNIQUE constraint failed"))));
  EXPECT_EQ(Dump(demo.company_database), before);
  // A file that does not exist is refused with its path in the message.
  EXPECT_THAT([&] { SeedCompany(dir_ / "none.sqlite", {}); },
              ThrowsMessage<Exception>(HasSubstr("none.sqlite")));
}

TEST(DemoRunParams, NameTheSeededCompanyAndTheRunsOptions) {
  const Variant p = RunParams();
  // The array's slots 1, 2 and 4 hold the company, the user and the company again; slot 3 holds
  // the options, numbered up to 17.
  ASSERT_EQ(p.HighBound(), 5);
  EXPECT_EQ(p[1].ToText(), kCompanyId);
  EXPECT_EQ(p[2].ToText(), kUserId);
  EXPECT_EQ(p[4].ToText(), kCompanyId);
  const Variant& options = p[3];
  ASSERT_EQ(options.HighBound(), 17);
  EXPECT_EQ(options[1][0].ToText(), "1");
  EXPECT_EQ(options[2][0].ToText(), "20240301");
  EXPECT_EQ(options[2][1].ToText(), "20240331");
  EXPECT_EQ(options[5][0].ToInt(), 3);
  EXPECT_EQ(options[12].ToText(), kReceivableType);
  EXPECT_EQ(options[13].ToText(), kInvoiceDate);
  EXPECT_EQ(options[16].ToText(), "Y");
}

}  // namespace
}  // namespace tessary::demo
