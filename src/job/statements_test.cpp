/*
 * Tests the invoice job's statement builders by comparing generated SQL with expected texts. The
 * four constants copy each kind's candidate head and where parts with the local currency 'NTD'
 * already quoted into the CMSMF join. Candidate tests can therefore rebuild the whole expected
 * statement and check each appended condition, its spelling and its order. AllFilters sets each
 * option once for deliveries, and further tests vary source kind, tax kind and date mode from it.
 * Detail tests check the placeholders on each side of the UNION ALL and the category join picked
 * by level.
 */
#include "job/statements.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tessary {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The delivery candidate_head, the quoted 'NTD' and candidate_joins run together; the single space
// before LEFT comes from the joins part.
constexpr std::string_view kDeliverySelect =
    " SELECT DISTINCT MF004, TG001, TG002  FROM $$COPTG INNER JOIN $$COPTH ON TG001=TH001 AND "
    "TG002=TH002  LEFT  JOIN $$COPMA COPMA ON TG004=COPMA.MA001  LEFT  JOIN $$CMSMF ON "
    "MF001='NTD' LEFT  JOIN $$CMSMQ ON MQ001=TG001  LEFT  JOIN $$ACRTB ON TB005=TH001 AND "
    "TB006=TH002 AND TB007=TH003 AND TB012<>'V'  LEFT  JOIN $$CMSNA ON NA001='2' AND "
    "NA002=TG047 ";
constexpr std::string_view kDeliveryWhere =
    " WHERE TG059='Y' AND TG023='Y' AND TB005 IS NULL AND TH026='N' and MQ003='28'  ";
constexpr std::string_view kReturnSelect =
    " SELECT DISTINCT MF004, TI001 TG001, TI002 TG002  FROM $$COPTI INNER JOIN $$COPTJ ON "
    "TI001=TJ001 AND TI002=TJ002  LEFT  JOIN $$COPMA COPMA ON TI004=COPMA.MA001  LEFT  JOIN "
    "$$CMSMF ON MF001='NTD' LEFT  JOIN $$CMSMQ ON MQ001=TI001  LEFT  JOIN $$ACRTB ON "
    "TB005=TJ001 AND TB006=TJ002 AND TB007=TJ003 AND TB012<>'V'  LEFT  JOIN $$CMSNA ON "
    "NA001='2' AND NA002=TI039 ";
constexpr std::string_view kReturnWhere =
    " WHERE TI043='y' AND TI019='Y' AND TB005 IS NULL and MQ003='29'  AND TJ024='N' ";

// A two-element array is a from-to range; a single text Variant, as for source_number, is passed
// without wrapping.
Variant Range(std::string_view from, std::string_view to) {
  return Variant::ArrayOf({Variant(from), Variant(to)});
}

// Every filter set, deliveries only.
Sorv07Options AllFilters() {
  Sorv07Options o;
  // Date mode '1', so the source_date range is applied.
  o.date_mode = '1';
  o.source_kind = 1;
  o.source_type = Range("A01", "A09");
  o.source_number = Variant("2024");
  o.salesperson = Range("", "S9");
  o.source_date = Range("20240301", "20240331");
  o.customer = Range("C1", "C1");
  o.currency = "USD";
  o.invoice_kind = 'B';
  // Tax kind 5 is expected as code '9'.
  o.tax_kind = 5;
  o.closing_day = "25";
  return o;
}

// Pins each condition form. Both range ends give Between, a single value "2024" gives >=, an empty
// lower end gives <= with OR ... IS NULL, and equal ends give =.
TEST(CandidateStatement, DeliveriesWithEveryFilterInOrder) {
  EXPECT_EQ(CandidateStatement(AllFilters(), "NTD"),
            std::string(kDeliverySelect) + std::string(kDeliveryWhere) +
                " and  (TG001 Between 'A01' and 'A09')  and  (TG002>= '2024') and  (TG006<= 'S9' "
                "OR TG006 IS NULL ) and  (TG003 Between '20240301' and '20240331')  and  "
                "(TG004='C1')  AND TG011='USD' AND TG016='B'  AND TG017='9'  AND MA043='25' "
                "ORDER BY TG001, TG002 ");
}

// The same filters on returns. Each condition moves to its TI column, tax kind 3 gives '3', and
// ORDER BY stays TG001, TG002 because return columns are aliased.
TEST(CandidateStatement, ReturnsUseTheirOwnColumns) {
  Sorv07Options o = AllFilters();
  o.source_kind = 2;
  o.tax_kind = 3;
  EXPECT_EQ(CandidateStatement(o, "NTD"),
            std::string(kReturnSelect) + std::string(kReturnWhere) +
                " and  (TI001 Between 'A01' and 'A09')  and  (TI002>= '2024') and  (TI006<= 'S9' "
                "OR TI006 IS NULL ) and  (TI003 Between '20240301' and '20240331')  and  "
                "(TI004='C1')  AND TI008='USD' AND TI012='B'  AND TI013='3'  AND MA043='25' "
                "ORDER BY TG001, TG002 ");
}

// Default options build both kinds joined by UNION with no filter added; date mode '2' ignores the
// date range.
TEST(CandidateStatement, BothKindsAreOneUnionWithoutFilters) {
  Sorv07Options o;
  o.date_mode = '2';
  o.source_date = Range("20240301", "20240331");  // only date mode 1 filters on it
  EXPECT_EQ(CandidateStatement(o, "NTD"),
            std::string(kDeliverySelect) + std::string(kDeliveryWhere) + " UNION " +
                std::string(kReturnSelect) + std::string(kReturnWhere) + " ORDER BY TG001, TG002 ");
}

// Each quote in currency, closing day and local currency is doubled, so the closing-day text stays
// one literal.
TEST(CandidateStatement, QuotesInOptionValuesAreDoubled) {
  Sorv07Options o;
  o.source_kind = 1;
  o.currency = "US'D";
  o.closing_day = "1' OR '1'='1";
  const std::string text = CandidateStatement(o, "N'TD");
  EXPECT_THAT(text, HasSubstr(" AND TG011='US''D'"));
  EXPECT_THAT(text, HasSubstr(" AND MA043='1'' OR ''1''=''1'"));
  EXPECT_THAT(text, HasSubstr("MF001='N''TD'"));
}

TEST(DetailStatement, FiltersTheLinesOfOneDocument) {
  // Level "2" picks MB006 for the category join.
  const std::string text = DetailStatement(AllFilters(), "2");
  EXPECT_THAT(text, StartsWith(" SELECT MQ003, TG001, TG002, TG003, CMSNA.*, CASE WHEN "));
  EXPECT_THAT(text,
              EndsWith("LEFT JOIN $$INVMB ON MB001=TH004  LEFT JOIN $$INVMA INVMA ON "
                       "INVMA.MA001='2' AND INVMA.MA002=MB006  WHERE TG059='Y' AND "
                       "TG001=:TG001 AND TG002=:TG002 AND TB005 IS NULL AND TG023='Y' AND "
                       "TH026='N'  and  (TG004='C1')  and  (TG006<= 'S9' OR TG006 IS NULL ) and  "
                       "(TG003 Between '20240301' and '20240331')  AND TG011='USD' AND "
                       "TG016='B'  AND TG017='9'  ORDER BY TH001,TH002,TH003 "));
  // The document itself is chosen by the placeholders; no MA043 condition.
  EXPECT_THAT(text, Not(HasSubstr("TG001 Between")));
  EXPECT_THAT(text, Not(HasSubstr("MA043=")));
}

TEST(DetailStatement, BothKindsAreOneUnionAllWithBothPlaceholderPairs) {
  Sorv07Options o;
  o.date_mode = '2';
  o.currency = "O'K";
  const std::string text = DetailStatement(o, "1");
  const size_t union_at = text.find(" UNION ALL ");
  ASSERT_NE(union_at, std::string::npos);
  // Delivery placeholders must come before the UNION ALL and return placeholders after it, in the
  // order the header gives for source kind 3.
  EXPECT_LT(text.find(":TG001"), union_at);
  EXPECT_GT(text.find(":TI001"), union_at);
  EXPECT_THAT(text, HasSubstr("INVMA.MA006 IMA005"));  // returns take the return account
  EXPECT_THAT(text, HasSubstr("INVMA.MA001='1' AND INVMA.MA002=MB005"));
  EXPECT_THAT(text, HasSubstr(" AND TI008='O''K'"));
  EXPECT_THAT(text, Not(HasSubstr("TG003 Between")));
  EXPECT_THAT(text, EndsWith(" ORDER BY TH001,TH002,TH003 "));
}

TEST(DetailStatement, CategoryLevels) {
  Sorv07Options o;
  o.source_kind = 1;
  struct Case {
    std::string_view level, join;
  };
  // " 4 " checks that blanks around the level are trimmed.
  constexpr Case kCases[] = {
      {"1", "INVMA.MA001='1' AND INVMA.MA002=MB005 "},
      {"3", "INVMA.MA001='3' AND INVMA.MA002=MB007 "},
      {" 4 ", "INVMA.MA001='4' AND INVMA.MA002=MB008 "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.level);
    EXPECT_TRUE(IsCategoryLevel(c.level));
    EXPECT_THAT(DetailStatement(o, c.level), HasSubstr(c.join));
  }
  // Empty, out-of-range and two-digit levels are rejected, and the detail then gets no INVMA join.
  for (std::string_view level : {"", "0", "5", "12"}) {
    SCOPED_TRACE(level);
    EXPECT_FALSE(IsCategoryLevel(level));
    EXPECT_THAT(DetailStatement(o, level), Not(HasSubstr("JOIN $$INVMA")));
  }
}

}  // namespace
}  // namespace tessary
