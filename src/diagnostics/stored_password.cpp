/*
 * Scrambles passwords by rotating each byte right by its 1-based position and writing two
 * uppercase hex digits; decoding reads digit pairs and rotates left by the same count. The empty
 * password is swapped for a marker before encoding and mapped back after decoding. DecodeSQLSa
 * reports a malformed text to the alert log and returns a marker.
 */
#include "diagnostics/stored_password.h"

#include <cstdint>
#include <optional>
#include <utility>

#include "diagnostics/alert_log.h"
#include "platform/codepage.h"
#include "platform/exception.h"

namespace tessary {
namespace {

uint8_t RotateRight(uint8_t byte, unsigned count) {
  count %= 8;
  return count == 0 ? byte : static_cast<uint8_t>((byte >> count) | (byte << (8 - count)));
}

// Left by n equals right by 8 − n; a multiple of 8 gives 8, which RotateRight reduces to no
// change.
uint8_t RotateLeft(uint8_t byte, unsigned count) { return RotateRight(byte, 8 - count % 8); }

std::optional<int> HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return std::nullopt;
}

}  // namespace

std::string EncodeSQLSa(std::string_view plain) {
  if (plain.empty()) plain = kEmptyPasswordMarker;
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string stored;
  stored.reserve(plain.size() * 2);
  for (size_t i = 0; i < plain.size(); ++i) {
    // The position is i + 1, so 'a' (0x61) at the first position becomes 0xB0 and is written "B0".
    const uint8_t b = RotateRight(static_cast<uint8_t>(plain[i]), static_cast<unsigned>(i + 1));
    stored += kDigits[b >> 4];
    stored += kDigits[b & 0x0F];
  }
  return stored;
}

std::optional<std::string> TryDecodeSQLSa(std::string_view stored) {
  std::string plain;
  plain.reserve(stored.size() / 2);
  // Pair i covers digits 2i − 2 and 2i − 1; stopping once 2i exceeds the length drops an odd
  // trailing digit, so "B0986" decodes only "B0" and "98".
  for (size_t i = 1; 2 * i <= stored.size(); ++i) {
    const auto high = HexDigit(stored[2 * i - 2]);
    const auto low = HexDigit(stored[2 * i - 1]);
    if (!high || !low) return std::nullopt;
    plain += static_cast<char>(
        RotateLeft(static_cast<uint8_t>(*high * 16 + *low), static_cast<unsigned>(i)));
  }
  return plain == kEmptyPasswordMarker ? std::string() : plain;
}

std::string DecodeSQLSa(std::string_view stored) {
  if (std::optional<std::string> plain = TryDecodeSQLSa(stored)) return *std::move(plain);
  try {
    // The first pair that is no hexadecimal number, as the platform's conversion names it.
    size_t i = 0;
    while (HexDigit(stored[i]) && HexDigit(stored[i + 1])) i += 2;
    const ConvertError error("'$" + std::string(stored.substr(i, 2)) +
                             "' is not a valid integer value");
    // The procedure name is passed scrambled, so the report header shows the encoded form of
    // "DecodeSQLSa".
    WriteExceptionReport(&error, EncodeSQLSa("DecodeSQLSa"), Ansi("解析 Sa 时发生错误!"));
  } catch (...) {
    // The marker tells the caller; a report that cannot be made changes nothing.
  }
  return std::string(kDecodeErrorMarker);
}

}  // namespace tessary
