/*
 * Copies error text into a fixed caller buffer with a terminating zero, stopping early instead of
 * splitting a double-byte character under code pages 936 and 950.
 */
#include "libs/vldownload/error_buffer.h"

#include <cstring>

namespace tessary::vldownload {

void CopyErrorText(std::string_view text, char* buffer, size_t size, int code_page) {
  if (buffer == nullptr || size == 0) return;
  const bool double_byte = code_page == 936 || code_page == 950;
  size_t end = 0;
  while (end < text.size()) {
    const auto lead = static_cast<unsigned char>(text[end]);
    const size_t length =
        double_byte && lead >= 0x81 && lead <= 0xFE && end + 1 < text.size() ? 2 : 1;
    // One byte is kept for the zero. With size 256 at most 255 bytes fit, so a pair starting at
    // byte 254 stops the copy at 254 bytes.
    if (end + length > size - 1) break;
    end += length;
  }
  std::memcpy(buffer, text.data(), end);
  buffer[end] = '\0';
}

}  // namespace tessary::vldownload
