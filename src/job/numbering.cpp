// Counting document numbers up.

#include "job/numbering.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>

#include "common/date_format.h"
#include "common/text.h"

namespace tessary {
namespace {

// The whole text must be a single integer in range: empty text, trailing characters or an overflow
// give nullopt.
std::optional<int64_t> ToInt64(std::string_view text) {
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string CountUpNumber(std::string_view number, int serial_length) {
  const std::string none(kNoNextNumber);
  if (Trim(number).empty() || serial_length <= 0 || number == "UnKnown" || number.size() > 11) {
    return none;
  }
  const std::optional<int64_t> whole = ToInt64(number);
  if (!whole || *whole == 0) return none;

  // A serial longer than the number takes all of it: "12" with 4 gives prefix "" and serial 12.
  const size_t serial_size = std::min(number.size(), static_cast<size_t>(serial_length));
  const std::string_view prefix = number.substr(0, number.size() - serial_size);
  const std::optional<int64_t> serial = ToInt64(number.substr(number.size() - serial_size));
  if (!serial) return none;

  // A serial that needs more digits than the number had has run out.
  const std::string plain = std::string(prefix) + std::to_string(*serial + 1);
  if (plain.size() > number.size()) return none;
  return std::string(prefix) + PadNumber(serial_length, *serial + 1);
}

std::string NextSerialNumber(std::string_view number, int serial_length) {
  // 18 nines plus one is 10^18, which still fits in int64_t.
  constexpr int kLongestSerial = 18;  // the largest serial that still fits a 64-bit integer
  if (serial_length <= 0 || serial_length > kLongestSerial ||
      number.size() < static_cast<size_t>(serial_length)) {
    return "";
  }
  const std::string_view digits = number.substr(number.size() - serial_length);
  if (digits.find_first_not_of("0123456789") != std::string_view::npos) return "";
  // digits holds 1 to 18 decimal characters at this point, so ToInt64 always yields a value.
  const std::string next = PadNumber(serial_length, *ToInt64(digits) + 1);
  // A serial that carries into a new digit comes out longer than it went in: "999" becomes "1000",
  // which answers "".
  if (next.size() > digits.size()) return "";
  return std::string(number.substr(0, number.size() - serial_length)) + next;
}

}  // namespace tessary
