#pragma once

#include <string>
#include <string_view>

namespace vorlane::text {

// Percent-decodes `input`; a '%' not followed by two hex digits is kept as is.
std::string percent_decode_bytes(std::string_view input);

// Replaces every byte sequence that is not valid UTF-8 with U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

// Percent-decodes and then repairs the result as UTF-8.
inline std::string percent_decode_lossy(std::string_view input) { return to_valid_utf8(percent_decode_bytes(input)); }

}  // namespace vorlane::text
