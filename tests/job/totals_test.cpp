// Header totals: the plain sums of the lines, and with the rounding adjustment switched on the
// amounts of the tax rule, reached by moving the differences into the lines.

#include <gmock/gmock.h>

#include "job_fixture.h"

namespace tessary::jobtest {
namespace {

using ::testing::ElementsAre;

class JobTotals : public JobTest {
 protected:
  void SwitchAdjustmentOn() { AppendIni("[Sorv07]\nRoundingAdjustment=1"); }

  // TA029/TA030/TA017/TA018/TA041/TA042 of the document.
  std::string Totals() {
    return Value("SELECT TA029, TA030, TA017, TA018, TA041, TA042 FROM ACRTA");
  }
  // TB017/TB018/TB019/TB020 of each line in line order.
  std::string Lines() {
    return Values("SELECT TB017, TB018, TB019, TB020 FROM ACRTB ORDER BY TB003");
  }
};

INSTANTIATE_TEST_SUITE_P(Engines, JobTotals, BothEngines(), EngineTestName);

TEST_P(JobTotals, SameCurrencyTaxDifferenceMovesIntoTheLargestLine) {
  // Tax added, 5 %: the document's tax is 5, its lines carry 6.
  Source s{.number = "20240301001", .tax_kind = "2", .lines = {}};
  s.lines = {Line{.number = "0001", .amount = 30, .tax = 1, .local_amount = 30, .local_tax = 1},
             Line{.number = "0002", .amount = 30, .tax = 2, .local_amount = 30, .local_tax = 2},
             Line{.number = "0003", .amount = 40, .tax = 3, .local_amount = 40, .local_tax = 3}};
  AddDelivery(s);

  // Switched off (the default): the plain sums.
  RunResult r = Run();
  EXPECT_EQ(r.text, Summary(1, 0));
  EXPECT_EQ(Totals(), "100/6/100/6/100/6");
  ClearInvoices();

  SwitchAdjustmentOn();
  r = Run();
  EXPECT_EQ(r.text, Summary(1, 0));
  EXPECT_THAT(LogOutline(r.log),
              ElementsAre("ACRTA 20240331001", "ACRTB 20240331001 0001", "ACRTB 20240331001 0002",
                          "ACRTB 20240331001 0003",
                          "UPDATE ACRTB SET TB018=2, TB020=2 WHERE TB001='AR01' AND "
                          "TB002='20240331001' AND TB003='0003' ",
                          "TOTALS 20240331001", "Commit !!"));
  // The sums are read again after the adjustment.
  EXPECT_EQ(r.log[5],
            "UPDATE ACRTA SET TA017=100, TA018=5, TA029=100, TA030=5, TA041=100, TA042=5 WHERE "
            "TA001='AR01' AND TA002='20240331001' ");
  EXPECT_EQ(Totals(), "100/5/100/5/100/5");
  EXPECT_EQ(Lines(), "30/1/30/1 30/2/30/2 40/2/40/2");
}

TEST_P(JobTotals, AHalfOfALargeAmountGoesAwayFromZeroSoACorrectDocumentStaysAsItIs) {
  SwitchAdjustmentOn();
  // Tax added, 5 %, whole dollars: 410,010 gives 20,500.5, which is 20,501, what the lines carry.
  Source s{.number = "20240301001", .tax_kind = "2", .lines = {}};
  s.lines = {Line{.number = "0001",
                  .amount = 210005,
                  .tax = 10500,
                  .local_amount = 210005,
                  .local_tax = 10500},
             Line{.number = "0002",
                  .amount = 200005,
                  .tax = 10001,
                  .local_amount = 200005,
                  .local_tax = 10001}};
  AddDelivery(s);

  const RunResult r = Run();
  EXPECT_EQ(r.text, Summary(1, 0));
  EXPECT_THAT(LogOutline(r.log),
              ElementsAre("ACRTA 20240331001", "ACRTB 20240331001 0001", "ACRTB 20240331001 0002",
                          "TOTALS 20240331001", "Commit !!"));
  EXPECT_EQ(Totals(), "410010/20501/410010/20501/410010/20501");
  EXPECT_EQ(Lines(), "210005/10500/210005/10500 200005/10001/200005/10001");
}

TEST_P(JobTotals, ForeignCurrencyAmountsFollowTheTaxRuleInBothCurrencies) {
  SwitchAdjustmentOn();
  // Tax included, 5 %, US dollars (2 decimals) at 30.5 local dollars (0 decimals): the base 110
  // gives 104.76 + 5.24 and locally 3355 = 3195 + 160.
  Source s{.number = "20240301001", .currency = "USD", .exchange_rate = "30.5", .lines = {}};
  s.lines = {Line{.number = "0001", .amount = 60, .tax = 3, .local_amount = 1830, .local_tax = 90},
             Line{.number = "0002", .amount = 45, .tax = 2, .local_amount = 1372, .local_tax = 70}};
  AddDelivery(s);

  const RunResult r = Run();
  EXPECT_EQ(r.text, Summary(1, 0));
  const std::string key = " WHERE TB001='AR01' AND TB002='20240331001' AND TB003='0001' ";
  EXPECT_THAT(LogOutline(r.log),
              ElementsAre("ACRTA 20240331001", "ACRTB 20240331001 0001", "ACRTB 20240331001 0002",
                          "UPDATE ACRTB SET TB017=59.76" + key, "UPDATE ACRTB SET TB019=1823" + key,
                          "UPDATE ACRTB SET TB018=3.24" + key, "TOTALS 20240331001", "Commit !!"));
  EXPECT_EQ(Totals(), "104.76/5.24/3195/160/3195/160");
  EXPECT_EQ(Lines(), "59.76/3.24/1823/90 45/2/1372/70");
}

TEST_P(JobTotals, ADifferenceLargerThanALineEmptiesItAndMovesOn) {
  SwitchAdjustmentOn();
  // No tax (kind 9): the document's tax is 0, its lines carry 10 and 5.
  Source s{.number = "20240301001", .tax_kind = "9", .lines = {}};
  s.lines = {Line{.number = "0001", .amount = 50, .tax = 10, .local_amount = 50, .local_tax = 10},
             Line{.number = "0002", .amount = 50, .tax = 5, .local_amount = 50, .local_tax = 5}};
  AddDelivery(s);

  const RunResult r = Run();
  EXPECT_EQ(r.text, Summary(1, 0));
  const std::string key = " WHERE TB001='AR01' AND TB002='20240331001' AND TB003='000";
  EXPECT_THAT(LogOutline(r.log),
              ElementsAre("ACRTA 20240331001", "ACRTB 20240331001 0001", "ACRTB 20240331001 0002",
                          "UPDATE ACRTB SET TB018=0, TB020=0" + key + "1' ",
                          "UPDATE ACRTB SET TB018=0, TB020=0" + key + "2' ", "TOTALS 20240331001",
                          "Commit !!"));
  EXPECT_EQ(Totals(), "100/0/100/0/100/0");
}

}  // namespace
}  // namespace tessary::jobtest
