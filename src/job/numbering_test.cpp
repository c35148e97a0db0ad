#include "job/numbering.h"

#include <gtest/gtest.h>

namespace tessary {
namespace {

TEST(CountUpNumber, CountsTheSerialUpOrGivesUp) {
  struct Case {
    std::string_view number;
    int serial_length;
    std::string_view want;
  };
  constexpr Case kCases[] = {
      {"2024030001", 4, "2024030002"},
      {"2024030009", 4, "2024030010"},
      {"2024039998", 4, "2024039999"},
      {"2024039999", 4, "E"},  // the serial has run out of digits
      {"2024030999", 3, "E"},
      {"202403999", 3, "E"},
      {"0000000001", 4, "0000000002"},
      {"99999999999", 2, "E"},  // 11 characters, overflow
      {"10000000001", 2, "10000000002"},
      {"100000000001", 2, "E"},  // 12 characters cannot be counted up
      {"2024A30001", 4, "E"},    // a letter in the prefix: not a number as a whole
      {"202403000A", 4, "E"},
      {"2024030001", 0, "E"},  // no serial length (no document type row)
      {"2024030001", -1, "E"},
      {"", 4, "E"},
      {"   ", 2, "E"},
      {"UnKnown", 4, "E"},
      {"0000", 4, "E"},   // zero is no number
      {"12", 4, "0013"},  // a serial longer than the number takes it all
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.number) + " / " + std::to_string(c.serial_length));
    EXPECT_EQ(CountUpNumber(c.number, c.serial_length), c.want);
  }
}

TEST(NextSerialNumber, NumbersAfterTheHighestNumberOfAnyLength) {
  struct Case {
    std::string_view number;
    int serial_length;
    std::string_view want;
  };
  constexpr Case kCases[] = {
      {"20240331001", 3, "20240331002"},
      {"20240331009", 3, "20240331010"},
      {"20240331999", 3, ""},  // the serial has run out, as the validator's UNKNOWN
      {"AR-2024-0000000000041", 10, "AR-2024-0000000000042"},  // any prefix and length
      {"2024033100A", 3, ""},                                  // a serial that is no number
      {"001", 3, "002"},
      {"01", 3, ""},  // shorter than its serial
      {"20240331001", 0, ""},
      {"1234567890123456789", 19, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.number) + " / " + std::to_string(c.serial_length));
    EXPECT_EQ(NextSerialNumber(c.number, c.serial_length), c.want);
  }
}

}  // namespace
}  // namespace tessary
