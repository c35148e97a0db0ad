#include "common/amounts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace tessary {
namespace {

using ::testing::ElementsAre;

TEST(RoundAmountTest, HalvesGoAwayFromZeroAfterFifteenDigits) {
  struct Case {
    double v;
    int decimals;
    double want;
  };
  const Case kCases[] = {
      {2.675, 2, 2.68},    // stored as 2.67499999999999982...: the 1e-12 step lifts it
      {-2.675, 2, -2.68},  // away from zero on both sides
      {0.125, 2, 0.13},    // an exact half
      {2.5, 0, 3},
      {-0.5, 0, -1},
      {1.115 * 3, 2, 3.35},               // 3.3449999999999998
      {12345.674999999998, 2, 12345.68},  // below the half only beyond 15 digits
      {12345.67499, 2, 12345.67},
      {100 / 1.05 * 0.05, 0, 5},
      {3.14159, 4, 3.1416},
      {7, 0, 7},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.v) + " to " + std::to_string(c.decimals));
    EXPECT_DOUBLE_EQ(RoundAmount(c.v, c.decimals), c.want);
  }
  // Zero moves down and is written as zero.
  EXPECT_EQ(RoundAmount(0, 2), 0.0);
  EXPECT_TRUE(std::signbit(RoundAmount(0, 2)));
}

TEST(RoundAmountTest, HalvesGoAwayFromZeroAtEveryMagnitudeAnAmountHolds) {
  // Where a double has too few bits below the point to hold the 1e-12 step, a half must still
  // go away from zero: an amount column holds 15 significant digits.
  struct Case {
    double v;
    int decimals;
    double want;
  };
  const Case kCases[] = {
      {0.005, 2, 0.01},
      {0.0005, 3, 0.001},
      {1.5, 0, 2},
      {16383.125, 2, 16383.13},
      {16384.125, 2, 16384.13},
      {20500.5, 0, 20501},
      {98765.435, 2, 98765.44},
      {250000.5, 0, 250001},
      {1234567.5, 0, 1234568},
      {4503599627370495.5, 0, 4503599627370500},  // past 15 digits: reduced first
      {99999999.995, 2, 100000000},
      {123456789.125, 2, 123456789.13},
      {999999999999.5, 0, 1000000000000},
      {1e12 + 0.5, 0, 1e12 + 1},
      {1e12 + 0.25, 1, 1e12 + 0.3},
      {1e12 + 0.24, 1, 1e12 + 0.2},
      {20500.49, 0, 20500},
      {123456789.124, 2, 123456789.12},
      {0.0000123, 2, 0},
      {0.0000123, 6, 0.000012},
      {5e-13, 12, 2e-12},  // the step moves it past the half
      {1e20, 2, 1e20},
  };
  for (const Case& c : kCases) {
    for (const double sign : {1.0, -1.0}) {
      SCOPED_TRACE(std::to_string(sign * c.v) + " to " + std::to_string(c.decimals));
      EXPECT_DOUBLE_EQ(RoundAmount(sign * c.v, c.decimals), sign * c.want);
    }
  }
}

Variant Inputs(double base, double rate, double exchange, int c, int d, const char* kind,
               const char* currency, const char* local = "NTD") {
  return Variant::ArrayOf({Variant(base), Variant(rate), Variant(exchange), Variant(int32_t{c}),
                           Variant(int32_t{d}), Variant(kind), Variant(currency), Variant(local)});
}

TEST(CalculateAmountsTest, AppliesTheTaxRuleInBothCurrencies) {
  struct Case {
    std::string name;
    Variant inputs;
    std::array<double, 4> want;  // document amount, document tax, local amount, local tax
  };
  const Case kCases[] = {
      {"tax included", Inputs(105, 0.05, 1, 0, 0, "1", "NTD"), {100, 5, 100, 5}},
      {"tax included, rounded", Inputs(100, 0.05, 1, 0, 0, "1", "NTD"), {95, 5, 95, 5}},
      {"tax added", Inputs(100, 0.05, 1, 0, 0, "2", "NTD"), {100, 5, 100, 5}},
      {"tax added, a half", Inputs(10.5, 0.05, 1, 1, 0, "2", "NTD"), {10.5, 0.5, 10.5, 0.5}},
      {"no tax", Inputs(99.995, 0.05, 1, 2, 0, "9", "NTD"), {100, 0, 100, 0}},
      {"foreign, tax added", Inputs(100, 0.05, 30.5, 2, 0, "2", "USD"), {100, 5, 3050, 153}},
      {"foreign, tax included",
       Inputs(110, 0.05, 30.5, 2, 0, "1", "USD"),
       {104.76, 5.24, 3195, 160}},
      {"foreign, no tax", Inputs(10.125, 0.05, 3, 2, 1, "3", "USD"), {10.13, 0, 30.4, 0}},
      // A divisor 1 + R of 0 counts as 1.
      {"divisor 0", Inputs(10, -1, 1, 0, 0, "1", "NTD"), {20, -10, 20, -10}},
      {"numbers as texts",
       Variant::ArrayOf({Variant("105"), Variant("0.05"), Variant("1"), Variant("0"), Variant(""),
                         Variant("1"), Variant("NTD"), Variant("NTD")}),
       {100, 5, 100, 5}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::array<double, 4> got = CalculateAmounts(c.inputs);
    for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(got[i], c.want[i]) << "result " << i;
  }
}

TEST(CalculateAmountsTest, FewerThanEightValuesGiveZeros) {
  EXPECT_THAT(CalculateAmounts(Variant::ArrayOf({Variant(100.0), Variant(0.05)})),
              ElementsAre(0, 0, 0, 0));
  EXPECT_THAT(CalculateAmounts(Variant(100.0)), ElementsAre(0, 0, 0, 0));
}

}  // namespace
}  // namespace tessary
