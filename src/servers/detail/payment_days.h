#pragma once

#include <array>
#include <span>
#include <string>
#include <unordered_map>

#include "platform/variant.h"

namespace tessary::detail {

// The four due dates ("YYYYMMDD") of a document under a payment term, from the fifteen values
// [document date, NA004, NA005, NA006, NA007, NA008, NA009, NA010, NA011, NA012, NA013,
//  NA014, NA015, NA018, NA019] of the term's CMSNA row.
//
// Each date follows a rule of base B, months M, days D and fixed day F:
//   start at the document date (B empty or "1") or at the last day of its month (B "2");
//   add M months (the day is cut to the month's length; with B "2" the month's last day);
//   add D days;
//   with F from 1 to 31, move on to the first date whose day is F, or the last day of the
//   month when the month is shorter than F.
// The dates and their rules:
//   0 due date:        B NA004, D NA005, M NA006, F NA007
//   1 collection date: B NA008, D NA009, M NA010, F NA011
//   2 discount date:   when NA012 is "Y": B NA013, D NA014, M NA015; otherwise the due date
//   3 final date:      when NA018 is not empty: B NA018, D NA019; otherwise the collection date
// Empty or null numbers count as 0. Raises Exception naming the value for fewer than fifteen
// values, a document date that is not a valid "YYYYMMDD", a base other than "", "1" or "2",
// a number that is not whole, a fixed day outside 0..31, or a date beyond the calendar.
std::array<std::string, 4> PaymentDays(std::span<const Variant> values);

// PaymentDays for a counter that is asked document after document: the dates of a term and
// document date it computed are kept and given again for the same values (the same kinds, texts
// and numbers). Failures are not kept: they raise again each time.
class PaymentDayMemo {
 public:
  const std::array<std::string, 4>& Days(std::span<const Variant> values);

 private:
  static constexpr size_t kKept = 1024;  // terms times document dates of a run
  std::string key_;
  std::unordered_map<std::string, std::array<std::string, 4>> known_;
};

}  // namespace tessary::detail
