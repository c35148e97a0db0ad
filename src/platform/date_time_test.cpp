/*
 * Checks the date functions against fixed serial numbers, decodes each result back to its parts,
 * rejects impossible dates, and checks that the text, stamp and parse forms agree on one moment.
 */
#include "platform/date_time.h"

#include <gtest/gtest.h>

namespace tessary {
namespace {

TEST(DateTimeTest, EncodesAutomationSerialNumbers) {
  struct Case {
    DateParts parts;
    double want;
  };
  // Day zero is 1899-12-30, so 1900-01-01 is 2; below zero the fraction still carries the time:
  // -1.25 is day -1 (1899-12-29) at a quarter day, 06:00.
  const Case cases[] = {
      {{1899, 12, 30}, 0.0},        {{1900, 1, 1}, 2.0},        {{2024, 2, 29}, 45351.0},
      {{2024, 2, 29, 12}, 45351.5}, {{1899, 12, 29, 6}, -1.25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    const auto d = TryEncodeDateTime(c.parts);
    ASSERT_TRUE(d);
    EXPECT_DOUBLE_EQ(d->value, c.want);
    const DateParts back = DecodeDateTime(*d);
    EXPECT_EQ(back.year, c.parts.year);
    EXPECT_EQ(back.month, c.parts.month);
    EXPECT_EQ(back.day, c.parts.day);
    EXPECT_EQ(back.hour, c.parts.hour);
  }
  // 2023 has no February 29, month 13 does not exist and hours stop at 23, so each encode gives
  // nullopt.
  EXPECT_FALSE(TryEncodeDateTime({2023, 2, 29}));
  EXPECT_FALSE(TryEncodeDateTime({2024, 13, 1}));
  EXPECT_FALSE(TryEncodeDateTime({2024, 1, 1, 24}));
}

TEST(DateTimeTest, TextsAndStamps) {
  const DateTime d = *TryEncodeDateTime({2026, 2, 9, 7, 5, 3, 42});
  EXPECT_EQ(StampText(d), "20260209070503042");
  EXPECT_EQ(DateTimeToText(d), "2026/02/09 07:05:03");
  EXPECT_EQ(DateTimeToText(*TryEncodeDateTime({2026, 2, 9})), "2026/02/09");
  const auto parsed = TryParseDateTime("2026-02-09 07:05:03.042");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(StampText(*parsed), "20260209070503042");
  // Text without milliseconds parses to zero milliseconds, so the stamp ends in "000".
  EXPECT_EQ(StampText(*TryParseDateTime("2026/02/09 07:05:03")), "20260209070503000");
  EXPECT_FALSE(TryParseDateTime("2026-02-30"));
  EXPECT_FALSE(TryParseDateTime("garbage"));
}

}  // namespace
}  // namespace tessary
