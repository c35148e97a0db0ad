#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessary {

// Stored database passwords are scrambled, not encrypted: each byte at position i (from 1) is
// rotated within its 8 bits by i mod 8 and written as two hexadecimal digits.

// Stands in for an empty password, so that a stored empty password is never an empty value.
inline constexpr std::string_view kEmptyPasswordMarker = "Kq_Tmv_GoVolkLorem_BigTunaWolfIsFree";
// What DecodeSQLSa returns for a stored text that is not hexadecimal.
inline constexpr std::string_view kDecodeErrorMarker = "Kq_Tmv_Lanterns_Gizmo";

// The stored form of a password (bytes in the system code page): uppercase hexadecimal, two
// digits per byte; the empty password is stored as the scrambled kEmptyPasswordMarker.
std::string EncodeSQLSa(std::string_view plain);

// The password of a stored form (hexadecimal in either case). A trailing odd digit is ignored;
// an empty text and the scrambled empty-password marker give the empty password. A pair that
// is not two hexadecimal digits gives kDecodeErrorMarker and writes an exception report to the
// installation's alert log. Never raises.
std::string DecodeSQLSa(std::string_view stored);
// The same without the report: nullopt for a stored text that is not hexadecimal.
std::optional<std::string> TryDecodeSQLSa(std::string_view stored);

}  // namespace tessary
