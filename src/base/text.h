#pragma once

#include <string>
#include <string_view>

namespace vorlane::text {

// Percent-decodes `input`; a '%' not followed by two hex digits is kept as is.
std::string percent_decode_bytes(std::string_view input);

// Replaces every byte sequence that is not valid UTF-8 with U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

// The text as one printable line for a log: invalid UTF-8 becomes U+FFFD, C0
// controls and DEL become "\xNN", C1 controls and the line and paragraph
// separators "\u{NNNN}", so outside text cannot end a record early, forge
// the next one or drive the terminal that shows it.
std::string escape_controls(std::string_view text);

// Percent-decodes and then repairs the result as UTF-8.
inline std::string percent_decode_lossy(std::string_view input) { return to_valid_utf8(percent_decode_bytes(input)); }

}  // namespace vorlane::text
