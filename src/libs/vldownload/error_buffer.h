#pragma once

#include <cstddef>
#include <string_view>

namespace tessary::vldownload {

// Callers hand error buffers of this size.
inline constexpr size_t kErrorBufferSize = 256;

// Copies text into buffer (size bytes, nothing when null) with its terminating zero, cutting a
// text that does not fit before the first character that would not fit whole: under the
// double-byte code pages 936 and 950 a lead byte (0x81..0xFE) and its trail byte stay together.
void CopyErrorText(std::string_view text, char* buffer, size_t size, int code_page);

}  // namespace tessary::vldownload
