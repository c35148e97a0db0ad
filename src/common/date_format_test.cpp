/*
 * Table-driven tests of the date helpers. Each case pairs inputs with the expected text or date,
 * and SCOPED_TRACE names the failing case. Date builds test dates from their parts.
 */
#include "common/date_format.h"

#include <gtest/gtest.h>

namespace tessary {
namespace {

// The optional is dereferenced unchecked, so Date is only called with parts that form a real date.
DateTime Date(int y, int m, int d) { return *TryEncodeDateTime({.year = y, .month = m, .day = d}); }

TEST(DateFormatTest, PadNumber) {
  struct Case {
    int width;
    int64_t value;
    std::string_view want;
  };
  // A negative width must leave the digits alone, and INT64_MIN checks that the magnitude is taken
  // without signed overflow.
  const Case cases[] = {
      {4, 7, "0007"},
      {2, 123, "123"},
      {4, -5, "-0005"},
      {0, 0, "0"},
      {3, 0, "000"},
      {-1, 42, "42"},
      {1, INT64_MIN, "-9223372036854775808"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(PadNumber(c.width, c.value), c.want);
  }
}

TEST(DateFormatTest, FormatDateByKind) {
  struct Case {
    int kind;
    std::string_view separator;
    DateTime date;
    std::string_view want;
  };
  // 2026 is year 115 counted from 1911, so kinds 4 and 5 give the same text. 1990 gives 79, which
  // kind 5 pads to "079" and kind 4 writes as "79". 1912 gives "001" under kind 5.
  const DateTime feb9 = Date(2026, 2, 9);
  const Case cases[] = {
      {1, "", feb9, "20260209"},
      {2, "", feb9, "02092026"},
      {3, "", feb9, "09022026"},
      {4, "", feb9, "1150209"},
      {5, "", feb9, "1150209"},
      {1, "/", feb9, "2026/02/09"},
      {3, "-x", feb9, "09-02-2026"},  // only the first character separates
      {4, "", Date(1990, 7, 1), "790701"},
      {5, "", Date(1990, 7, 1), "0790701"},
      {5, ".", Date(1912, 1, 1), "001.01.01"},
      {1, "", DateTime{}, ""},
      {0, "", DateTime{}, ""},  // no date empties the result whatever the kind
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind) + " want " + std::string(c.want));
    // result starts as "old", so a case can tell clearing apart from leaving it alone.
    std::string result = "old";
    FormatDateByKind(c.kind, c.separator, c.date, result);
    EXPECT_EQ(result, c.want);
  }
  // Kinds outside 1 to 5, given a real date, must leave result untouched.
  for (int kind : {0, 6, -1}) {
    SCOPED_TRACE(kind);
    std::string result = "old";
    FormatDateByKind(kind, "", feb9, result);
    EXPECT_EQ(result, "old");
  }
}

TEST(DateFormatTest, DateFromYMD) {
  // 2024 is a leap year, and year 1 is the lowest year that is accepted.
  EXPECT_EQ(DateFromYMD("20240229"), Date(2024, 2, 29));
  EXPECT_EQ(DateFromYMD("00010101"), Date(1, 1, 1));
  // The bad texts cover 29 February 2023, wrong lengths, a month or day of 0 or 13, year 0,
  // spaces, a minus sign and a letter.
  for (std::string_view bad :
       {"20230229", "2023131", "20230001", "2023120A", "20231301", "20230100", "00000101",
        "202301011", "", " 2023010", "2023 101", "-0230101"}) {
    SCOPED_TRACE(bad);
    // A zero value stands for no date.
    EXPECT_EQ(DateFromYMD(bad).value, 0.0);
  }
}

TEST(DateFormatTest, AddToDate) {
  struct Case {
    Variant date;
    std::string_view unit;
    int amount;
    std::string_view want;
  };
  // Month shifts cross year boundaries in both directions, and lowercase units show that case is
  // ignored. A plain number is not taken as a date, and going before year 1 or after 9999 must
  // give "".
  const Case cases[] = {
      {Variant("20240331"), "M", -1, "20240229"},
      {Variant("20230331"), "m", -1, "20230228"},
      {Variant("20240131"), "M", -1, "20231231"},
      {Variant("20241215"), "M", 1, "20250115"},
      {Variant("20241201"), "M", -12, "20231201"},
      {Variant("20240115"), "M", -25, "20211215"},
      {Variant("20240229"), "Y", 1, "20240229"},  // no 29 February in 2025: the start date
      {Variant("20240229"), "y", 4, "20280229"},
      {Variant("20241231"), "D", 1, "20250101"},
      {Variant("20240301"), "d", -1, "20240229"},
      {Variant(Date(2026, 2, 9)), "M", -1, "20260109"},
      {Variant(DateTime{Date(2026, 2, 9).value + 0.75}), "D", 0, "20260209"},
      {Variant("20240101"), "W", 1, ""},
      {Variant("20240101"), "MM", 1, ""},
      {Variant("20240101"), "", 1, ""},
      {Variant(20240101), "D", 1, ""},  // a number is no date
      {Variant(), "D", 1, ""},
      {Variant("2024011"), "D", 1, ""},
      {Variant("00010115"), "M", -1, ""},  // before year 1
      {Variant("99991231"), "D", 1, ""},
  };
  for (const Case& c : cases) {
    // Values without a text form are labelled "?" in the trace.
    SCOPED_TRACE(c.date.TryToText().value_or("?") + " " + std::string(c.unit) + " " +
                 std::to_string(c.amount));
    // The case with a fraction of 0.75 checks that the time of day is dropped and does not carry
    // into the next day.
    EXPECT_EQ(AddToDate(c.date, c.unit, c.amount), c.want);
  }
}

}  // namespace
}  // namespace tessary
