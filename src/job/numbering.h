#pragma once

// Counting a receivable document number up after its insert failed on a taken number.

#include <string>
#include <string_view>

namespace tessary {

// What CountUpNumber answers when a number cannot be counted up.
inline constexpr std::string_view kNoNextNumber = "E";

// The number after number: a prefix followed by a serial of serial_length digits, the serial
// raised by one and zero-filled to serial_length (2024030001, 4 -> 2024030002).
// Answers kNoNextNumber when the number is blank, "UnKnown", longer than 11 characters, not a
// non-zero integer as a whole, when serial_length is not positive, or when the serial
// overflows its digits (2024039999, 4).
std::string CountUpNumber(std::string_view number, int serial_length);

// The number after number as a validator that numbers after the highest number gives it: its
// last serial_length characters, all digits, raised by one and zero-filled, any length of
// number ("20240331001", 3 -> "20240331002"). Answers "" when the serial is not all digits,
// serial_length is not positive or above 18, or the serial runs out of digits ("999").
std::string NextSerialNumber(std::string_view number, int serial_length);

}  // namespace tessary
