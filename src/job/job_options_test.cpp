/*
 * Tests how ReadSorv07Options reads the job-option array and which values it refuses. The Options
 * helper starts from an array that passes every check, and each test changes only the options it
 * is about. Most tests read back a field of the returned Sorv07Options. The refusal tests match
 * part of the Exception message, so each failure is tied to the option number that message names.
 */
#include "job/job_options.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/values.h"
#include "platform/exception.h"

namespace tessary {
namespace {

using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

// A job-option array as the application server passes it: element 0 unused, options 1 to 15,
// the log switch and the last framework element.
class Options {
 public:
  // These defaults are the fewest options that pass every check: date mode 1, source kind 3, a
  // document type and a valid invoice date for mode 1.
  Options() {
    Set(1, Variant::ArrayOf({Variant("1")}));
    Set(5, Variant::ArrayOf({Variant(int32_t{3})}));
    Set(12, "AR01");
    Set(13, "20240315");
    values_[16] = "Y";
  }
  Options& Set(int n, Variant v) {
    values_[n] = std::move(v);
    return *this;
  }
  Variant Array() const { return Variant::ArrayOf(values_); }

 private:
  // Index 0 is unused, 1 to 15 are the options, 16 is the log switch and 17 is the last framework
  // element: the shape that Option's error message asks for.
  std::vector<Variant> values_ = std::vector<Variant>(18);
};

TEST(ReadSorv07Options, ReadsArraysAndSingleValues) {
  Options o;
  // Options 1, 3 and 5 come as single texts here rather than arrays; the text "2" still reads as
  // source kind 2.
  o.Set(1, "2")
      .Set(3, "202403")
      .Set(5, "2")
      .Set(10, "AB")
      .Set(11, Variant::ArrayOf({Variant("5")}));
  o.Set(7, Variant::ArrayOf({Variant("C001"), Variant("C009")}));
  const Sorv07Options r = ReadSorv07Options(o.Array());
  EXPECT_EQ(r.date_mode, '2');
  EXPECT_EQ(r.period, "202403");
  EXPECT_EQ(r.source_kind, 2);
  EXPECT_EQ(r.invoice_kind, 'A');  // only the first letter counts
  // An array holding the text "5" reads as 5: FirstElement takes the "5" and TryToInt turns it
  // into a number.
  EXPECT_EQ(r.tax_kind, 5);
  EXPECT_EQ(r.document_type, "AR01");
  // A range is kept as it was given, so element 1 of the customer array is its second value.
  EXPECT_EQ(r.customer[1].ToText(), "C009");
}

TEST(ReadSorv07Options, InvoiceKindOtherThanAToDSetsNoCondition) {
  // Only a first character from A to D sets the kind: "E" is past D, "" has no letter, "a" is
  // lower case and "1" is a digit.
  for (std::string_view v : {"E", "", "a", "1"}) {
    SCOPED_TRACE(v);
    EXPECT_EQ(ReadSorv07Options(Options().Set(10, v).Array()).invoice_kind, 0);
  }
  // A range or list gives its first value.
  const Variant list =
      Variant::ArrayOf({Variant(std::string(1, kListMarker)), Variant("C"), Variant("A")});
  EXPECT_EQ(ReadSorv07Options(Options().Set(10, list).Array()).invoice_kind, 'C');
}

TEST(ReadSorv07Options, TaxKindOtherThanANumberSetsNoCondition) {
  // "x" is no number, so TryToInt fails and value_or gives 0; option 11 left unset reads the same
  // way.
  EXPECT_EQ(ReadSorv07Options(Options().Set(11, "x").Array()).tax_kind, 0);
  EXPECT_EQ(ReadSorv07Options(Options().Array()).tax_kind, 0);
}

TEST(ReadSorv07Options, RejectsWhatTheJobCannotWorkWith) {
  struct Case {
    int option;
    Variant value;
    std::string_view message;
  };
  // An empty Variant for option 1 reads as the empty text. A two-dimensional array for option 7 is
  // refused by the trial AddCondition call.
  const Case kCases[] = {
      {1, Variant("3"), "job option 1 (date mode) is \"3\": use 1"},
      {1, Variant(), "job option 1 (date mode) is \"\""},
      {1, Variant::ArrayOf({Variant("0")}), "is \"0\""},
      {5, Variant(int32_t{4}), "job option 5 (source kind) is \"4\": use 1 for deliveries"},
      {5, Variant("x"), "job option 5 (source kind) is \"x\""},
      {5, Variant(), "job option 5"},
      {12, Variant("  "), "job option 12 (receivable document type) is empty"},
      {12, Variant::ArrayOf({Variant("A"), Variant("B")}),
       "job option 12 (receivable document type) must be a single value"},
      {13, Variant("20241301"), "job option 13 (invoice date) is \"20241301\": date mode 1 needs"},
      {13, Variant(""), "job option 13"},
      {7, Variant(VarArray({{0, 1}, {0, 1}})), "job option 7 (customer) is not a usable range"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.option);
    // Several cases share an option number, so the trace only narrows a failure down to that
    // option.
    const Variant options = Options().Set(c.option, c.value).Array();
    EXPECT_THAT([&] { ReadSorv07Options(options); },
                ThrowsMessage<Exception>(HasSubstr(c.message)));
  }
}

TEST(ReadSorv07Options, DateModesCheckTheirOwnDates) {
  // Date mode 2 needs a period and ignores the invoice date; date mode 1 the other way round.
  EXPECT_THAT([] { ReadSorv07Options(Options().Set(1, "2").Set(3, "202413").Array()); },
              ThrowsMessage<Exception>(HasSubstr("job option 3 (period) is \"202413\"")));
  // In mode 2 an empty invoice date passes, because the invoice date is checked only in date mode
  // 1.
  EXPECT_NO_THROW(ReadSorv07Options(Options().Set(1, "2").Set(3, "202402").Set(13, "").Array()));
  // In mode 1 the bad period "x" is never checked. 20240230 is accepted because CorrectMonthEnd is
  // applied before DateFromYMD.
  EXPECT_NO_THROW(ReadSorv07Options(Options().Set(3, "x").Set(13, "20240230").Array()));
}

TEST(ReadSorv07Options, NamesTheOptionThatIsMissing) {
  // Elements 0 to 3 only: options 1 to 3 can be read, and the empty option 2 passes AddCondition,
  // so option 4 is the first one past the end.
  const Variant short_array = Variant::ArrayOf({Variant(), Variant("1"), Variant(), Variant()});
  EXPECT_THAT([&] { ReadSorv07Options(short_array); },
              ThrowsMessage<Exception>(HasSubstr("job option 4 cannot be read")));
  // A single value that is not an array fails on the very first option read.
  EXPECT_THAT([] { ReadSorv07Options(Variant("1")); },
              ThrowsMessage<Exception>(HasSubstr("job option 1 cannot be read")));
}

}  // namespace
}  // namespace tessary
