#include "job/rounding.h"

#include <gtest/gtest.h>

#include <string>

namespace tessary {
namespace {

TEST(MoveDifferenceTest, TheLargestLineTakesWhatItCan) {
  struct Case {
    double line, difference;
    double want_line, want_rest;
  };
  const Case kCases[] = {
      {100, -0.24, 99.76, 0},  // the line is larger than the difference
      {2, 5, 7, 0},            // a difference not below the line
      {-3, 2, -1, 0},          // a return line
      {10, -15, 0, -5},        // too small: the line becomes 0, the rest goes on
      {5, -5, 0, 0},
      {0, -5, -5, 0},  // nothing left to take from: the last line takes the rest
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.line) + " with " + std::to_string(c.difference));
    const MovedDifference moved = MoveDifference(c.line, c.difference);
    EXPECT_DOUBLE_EQ(moved.line, c.want_line);
    EXPECT_DOUBLE_EQ(moved.rest, c.want_rest);
  }
}

TEST(MoveDifferenceTest, NoiseOfBinaryArithmeticIsNoDifference) {
  EXPECT_EQ(CleanDifference(0.1 + 0.2 - 0.3), 0);
  EXPECT_EQ(CleanDifference(104.76 - 105.0), -0.24);
  EXPECT_EQ(CleanDifference(-1e-12), 0);
}

}  // namespace
}  // namespace tessary
