/*
 * Checks PaymentDays against dates worked out by hand for each kind of rule, for each date's own
 * columns and for the fallbacks, and checks every refusal message. It also checks that
 * PaymentDayMemo returns exactly what PaymentDays returns for repeated, differing and failing
 * inputs. Term holds a term's columns with defaults that count as empty or 0, and Values lays them
 * out in the fifteen-value order that PaymentDays reads.
 */
#include "servers/detail/payment_days.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/exception.h"

namespace tessary::detail {
namespace {

using ::testing::HasSubstr;

// A payment term by its columns; the numeric ones as the detail statement gives them.
struct Term {
  std::string na004{};
  double na005 = 0;
  std::string na006{}, na007{}, na008{};
  double na009 = 0;
  // na012 defaults to "N", so a case reaches the discount rule only by setting it to "Y".
  std::string na010{}, na011{}, na012 = "N", na013{};
  double na014 = 0, na015 = 0;
  std::string na018{}, na019{};
};

// The order must match PaymentDays' indexes: the date at 0, NA012 at 9 and NA018 at 13.
std::vector<Variant> Values(std::string_view date, const Term& t) {
  return {Variant(date),    Variant(t.na004), Variant(t.na005), Variant(t.na006), Variant(t.na007),
          Variant(t.na008), Variant(t.na009), Variant(t.na010), Variant(t.na011), Variant(t.na012),
          Variant(t.na013), Variant(t.na014), Variant(t.na015), Variant(t.na018), Variant(t.na019)};
}

TEST(PaymentDaysTest, DueDateRules) {
  struct Case {
    std::string_view what, date;
    Term term;
    std::string_view due;
  };
  // Traced: 20240131 plus 30 days is 20240301 because 2024 is a leap year. 20241225 with fixed day
  // 5 is past day 5, so it goes to 20250101 and then 20250105. 20240125 plus 10 days is 20240204,
  // and fixed day 25 then gives 20240225.
  const Case cases[] = {
      {"net 30 days", "20240131", {.na004 = "1", .na005 = 30}, "20240301"},
      {"empty base is the document date", "20240131", {.na005 = 1}, "20240201"},
      {"one month, day cut to February", "20240131", {.na004 = "1", .na006 = "1"}, "20240229"},
      {"one month, not a leap year", "20230131", {.na006 = "1"}, "20230228"},
      {"month end plus a month", "20240115", {.na004 = "2", .na006 = "1"}, "20240229"},
      {"month end stays month end", "20240229", {.na004 = "2", .na006 = "1"}, "20240331"},
      {"month end plus days", "20240410", {.na004 = "2", .na005 = 15}, "20240515"},
      {"fixed day later this month", "20240105", {.na007 = "20"}, "20240120"},
      {"fixed day is today", "20240120", {.na007 = "20"}, "20240120"},
      {"fixed day next month", "20240115", {.na007 = "10"}, "20240210"},
      {"fixed day beyond a short month", "20240205", {.na007 = "31"}, "20240229"},
      {"fixed day across the year", "20241225", {.na007 = "5"}, "20250105"},
      {"days, then the fixed day", "20240125", {.na005 = 10, .na007 = "25"}, "20240225"},
      {"months as text with blanks", "20240331", {.na006 = " 2 "}, "20240531"},
  };
  for (const auto& c : cases) {
    // Names the failing case in the test output.
    SCOPED_TRACE(c.what);
    const auto days = PaymentDays(Values(c.date, c.term));
    EXPECT_EQ(days[0], c.due);
  }
}

TEST(PaymentDaysTest, EachDateHasItsOwnColumns) {
  const Term term{.na004 = "1",
                  .na005 = 30,
                  .na008 = "2",
                  .na009 = 10,
                  .na012 = "Y",
                  .na013 = "1",
                  .na014 = 10,
                  .na018 = "2",
                  .na019 = "20"};
  // Collection goes from the month end 20240331 plus 10 days to 20240410. Final goes from 20240331
  // plus 20 days to 20240420.
  const auto days = PaymentDays(Values("20240305", term));
  EXPECT_EQ(days[0], "20240404");  // due date: 30 days
  EXPECT_EQ(days[1], "20240410");  // collection: month end + 10 days
  EXPECT_EQ(days[2], "20240315");  // discount: 10 days
  EXPECT_EQ(days[3], "20240420");  // final: month end + 20 days
}

TEST(PaymentDaysTest, WithoutDiscountOrFinalRuleTheyFollowDueAndCollectionDates) {
  // NA010 "1" moves collection one month, 20240305 to 20240405. The NA013 and NA014 rule is
  // ignored because NA012 is "N", and final follows collection because NA018 is empty.
  const Term term{.na005 = 30, .na010 = "1", .na012 = "N", .na013 = "1", .na014 = 5};
  const auto days = PaymentDays(Values("20240305", term));
  EXPECT_EQ(days[0], "20240404");
  EXPECT_EQ(days[1], "20240405");
  EXPECT_EQ(days[2], days[0]);
  EXPECT_EQ(days[3], days[1]);
}

TEST(PaymentDaysTest, RefusesWhatItCannotCompute) {
  struct Case {
    std::string_view what, date;
    Term term;
    std::string_view message;
  };
  // 20240230 is refused because February 2024 has 29 days. NA019 is read only because NA018 "1"
  // turns the final rule on. 30 days after 99991215 would fall in the year 10000.
  const Case cases[] = {
      {"no date", "", {}, "date '' is not a date YYYYMMDD"},
      {"impossible date", "20240230", {}, "'20240230' is not a date"},
      {"unknown base", "20240301", {.na004 = "3"}, "NA004 '3' is not a base"},
      {"fraction of a day", "20240301", {.na005 = 1.5}, "NA005 '1.5' is not a whole number"},
      {"months in letters", "20240301", {.na010 = "x"}, "NA010 'x' is not a whole number"},
      {"final days in letters", "20240301", {.na018 = "1", .na019 = "ten"}, "NA019 'ten'"},
      {"fixed day 32", "20240301", {.na011 = "32"}, "NA011 '32' is not a day"},
      {"beyond the calendar", "99991215", {.na005 = 30}, "beyond the calendar"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto values = Values(c.date, c.term);
    EXPECT_THAT([&] { PaymentDays(values); },
                ::testing::ThrowsMessage<Exception>(HasSubstr(c.message)));
  }
  // Fourteen values, one short of what PaymentDays needs.
  const std::vector<Variant> short_values(14, Variant("1"));
  EXPECT_THAT([&] { PaymentDays(short_values); },
              ::testing::ThrowsMessage<Exception>(HasSubstr("expected 15 values")));
}

// The memo gives what PaymentDays gives, for values asked before and for values that differ
// from them only in one value, its kind or a number's last places; failures raise each time.
TEST(PaymentDaysTest, TheMemoGivesWhatPaymentDaysGives) {
  const Term net30{.na004 = "1", .na005 = 30, .na008 = "2", .na009 = 10};
  std::vector<std::vector<Variant>> asked;
  asked.push_back(Values("20240131", net30));
  asked.push_back(Values("20240131", net30));  // again: kept
  asked.push_back(Values("20240229", net30));  // another document date
  Term other = net30;
  other.na005 = 31;
  asked.push_back(Values("20240131", other));  // another number of days
  other = net30;
  other.na007 = "15";
  asked.push_back(Values("20240131", other));  // a fixed day
  std::vector<Variant> text_days = Values("20240131", net30);
  // Text "30" and the double 30 differ in kind, so they get separate keys but give the same dates.
  text_days[2] = Variant("30");  // the same days as text
  asked.push_back(text_days);
  // Differs from the text "30" in both kind and value.
  text_days[2] = Variant(int32_t{29});  // as a whole number
  asked.push_back(text_days);
  std::vector<Variant> longer = Values("20240131", net30);
  longer.emplace_back("ignored");  // a sixteenth value is not read
  asked.push_back(longer);
  asked.push_back(Values("20240131", net30));  // the first again, after the others
  // A fresh memo. Entries 1 and 8 repeat entry 0 and should be served from what was kept, while
  // the others each add a new key.
  PaymentDayMemo memo;
  for (size_t i = 0; i < asked.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(memo.Days(asked[i]), PaymentDays(asked[i]));
  }
  // Makes sure the inputs really differ, so a memo that returned the first result for everything
  // would fail.
  EXPECT_NE(PaymentDays(asked[0]), PaymentDays(asked[2]));
  EXPECT_NE(PaymentDays(asked[0]), PaymentDays(asked[3]));

  // 30 days and a number a hair above 30 read alike as text, but only one is whole.
  std::vector<Variant> almost = Values("20240131", net30);
  // The key holds the double's exact bytes, so this value does not hit the entry for 30, and
  // WholeNumber refuses it because it is not integral.
  almost[2] = Variant(std::nextafter(30.0, 31.0));
  // Asked twice: a failure is not kept, so the second call raises again.
  for (int i = 0; i < 2; ++i) {
    EXPECT_THAT([&] { memo.Days(almost); },
                ::testing::ThrowsMessage<Exception>(HasSubstr("is not a whole number")));
  }
  const std::vector<Variant> short_values(14, Variant("1"));
  EXPECT_THAT([&] { memo.Days(short_values); },
              ::testing::ThrowsMessage<Exception>(HasSubstr("expected 15 values")));
  // Entries kept before the failures are still there and still correct.
  EXPECT_EQ(memo.Days(asked[0]), PaymentDays(asked[0]));
}

}  // namespace
}  // namespace tessary::detail
