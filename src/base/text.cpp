/*
 * Decodes and cleans text that may hold arbitrary bytes. Percent-decoding gives raw bytes that
 * need not be UTF-8, and to_valid_utf8() turns such bytes into valid text. escape_controls() runs
 * that repair first, then makes control characters and line separators visible, so its output
 * stays on one line.
 */
#include "base/text.h"

#include <cstdint>

namespace vorlane::text {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Examines the sequence starting at `s[i]`: returns how many bytes it spans and
// whether they form a valid character. An invalid sequence spans its longest
// valid prefix (at least one byte), so it becomes one U+FFFD like other decoders do.
struct Sequence {
  std::size_t length;
  bool valid;
};

Sequence utf8_sequence(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  const std::uint8_t b0 = byte(i);
  if (b0 < 0x80) return {1, true};
  std::size_t len = 0;
  std::uint8_t lo = 0x80, hi = 0xBF;
  // 0xC0 and 0xC1 could only start overlong forms of ASCII, so they fall through to the invalid
  // case, as do stray continuation bytes and 0xF5 upwards.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;  // overlong
    if (b0 == 0xED) hi = 0x9F;  // surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    // Below 0x90 would be overlong, and after 0xF4 anything above 0x8F would pass U+10FFFF.
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {1, false};
  }
  for (std::size_t k = 1; k < len; ++k) {
    if (i + k >= s.size()) return {k, false};
    const std::uint8_t b = byte(i + k);
    // Just the second byte has a narrowed range; later ones take any continuation byte.
    const std::uint8_t min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
    // The offending byte is not counted, so it is examined afresh: E2 82 41 gives one U+FFFD and
    // then "A".
    if (b < min || b > max) return {k, false};
  }
  return {len, true};
}

}  // namespace

std::string percent_decode_bytes(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    // An escape that is cut short or not hex is kept as it stands. Decoding is a single pass, so
    // "%2541" gives "%41", not "A".
    if (input[i] == '%' && i + 2 < input.size()) {
      const int hi = hex_value(input[i + 1]);
      const int lo = hex_value(input[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += input[i];
  }
  return out;
}

std::string to_valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const Sequence seq = utf8_sequence(bytes, i);
    if (seq.valid)
      out.append(bytes.substr(i, seq.length));
    else
      out += "\xEF\xBF\xBD";
    // The length is at least 1 even for invalid input, which keeps the loop moving.
    i += seq.length;
  }
  return out;
}

std::string escape_controls(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  // With valid UTF-8 from here on, 0xC2 and 0xE2 are sure to be lead bytes, and the pair and
  // triple tests below cannot match across characters.
  const std::string valid = to_valid_utf8(text);
  std::string out;
  out.reserve(valid.size());
  for (std::size_t i = 0; i < valid.size(); ++i) {
    const auto byte = static_cast<unsigned char>(valid[i]);
    if (byte < 0x20 || byte == 0x7f) {
      // A line feed becomes \x0a.
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xf];
      continue;
    }
    const auto next = i + 1 < valid.size() ? static_cast<unsigned char>(valid[i + 1]) : 0;
    char32_t wide = 0;
    std::size_t length = 0;
    if (byte == 0xc2 && next >= 0x80 && next <= 0x9f) {
      wide = next, length = 2;  // C1 controls, NEL among them
    } else if (byte == 0xe2 && next == 0x80 && i + 2 < valid.size() &&
               (valid[i + 2] == '\xa8' || valid[i + 2] == '\xa9')) {
      wide = valid[i + 2] == '\xa8' ? 0x2028 : 0x2029, length = 3;
    }
    if (length == 0) {
      out += valid[i];
      continue;
    }
    out += "\\u{";
    // Four hex digits, highest first, enough for the code points chosen above.
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(wide >> shift) & 0xf];
    out += '}';
    // The loop's own ++i covers the last byte of the character.
    i += length - 1;
  }
  return out;
}

}  // namespace vorlane::text
