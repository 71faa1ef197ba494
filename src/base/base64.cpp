/*
 * Converts between bytes and base64 text in both directions without holding all the bytes.
 * Decoding takes two steps: check() validates the whole text and gives the decoded size, then
 * decode_checked() turns it into bytes chunk by chunk without testing symbols again, so it must
 * not be given unchecked text. Encoding is stateful: an Encoder keeps up to two bytes between
 * feed() calls until a group of three is full, and finish() must follow the last feed() to write
 * what remains.
 */
#include "base/base64.h"

#include <array>
#include <string>

namespace vorlane::base64 {
namespace {

constexpr std::uint8_t kNotBase64 = 0xff;

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Reverse table built at compile time: the symbol's byte is the index, its 6-bit value the entry,
// and kNotBase64 marks the rest, "=" included.
constexpr std::array<std::uint8_t, 256> kValues = [] {
  std::array<std::uint8_t, 256> values{};
  values.fill(kNotBase64);
  for (std::size_t i = 0; i < alphabet.size(); ++i) values[static_cast<std::uint8_t>(alphabet[i])] = static_cast<std::uint8_t>(i);
  return values;
}();

// The cast matters where char is signed: a byte from 0x80 up would otherwise be a negative index.
std::uint32_t value(char symbol) { return kValues[static_cast<std::uint8_t>(symbol)]; }

// Decodes a chunk of checked text into `out`, which has room for its bytes.
std::size_t decode_into(std::string_view text, char* out) {
  char* start = out;
  std::size_t i = 0;
  const std::size_t full = text.size() - (text.ends_with('=') ? 4 : 0);
  for (; i < full; i += 4) {
    // Four 6-bit values make 24 bits: "TWFu" is 19, 22, 5, 46, which gives 0x4D616E, the bytes of
    // "Man".
    const std::uint32_t v = (value(text[i]) << 18) | (value(text[i + 1]) << 12) | (value(text[i + 2]) << 6) | value(text[i + 3]);
    *out++ = static_cast<char>(v >> 16);
    *out++ = static_cast<char>(v >> 8);
    *out++ = static_cast<char>(v);
  }
  if (i < text.size()) {  // the padded last group
    const std::uint32_t v =
        (value(text[i]) << 18) | (value(text[i + 1]) << 12) | (text[i + 2] == '=' ? 0u : value(text[i + 2]) << 6);
    *out++ = static_cast<char>(v >> 16);
    if (text[i + 2] != '=') *out++ = static_cast<char>(v >> 8);
  }
  return static_cast<std::size_t>(out - start);
}

void encode_group(std::string& out, std::uint32_t v, std::size_t bytes) {
  out += alphabet[(v >> 18) & 63];
  out += alphabet[(v >> 12) & 63];
  out += bytes > 1 ? alphabet[(v >> 6) & 63] : '=';
  out += bytes > 2 ? alphabet[v & 63] : '=';
}

}  // namespace

void Encoder::feed(std::string& out, std::span<const std::uint8_t> bytes) {
  std::size_t i = 0;
  // Bytes carried over come first, to keep the order. After a feed of 4 bytes one is carried; a
  // feed of 2 more fills the carry and then completes the group.
  while (carried_ > 0 && i < bytes.size()) {
    if (carried_ == 2) {
      encode_group(out, (std::uint32_t{carry_[0]} << 16) | (std::uint32_t{carry_[1]} << 8) | bytes[i++], 3);
      carried_ = 0;
    } else {
      carry_[carried_++] = bytes[i++];
    }
  }
  for (; i + 3 <= bytes.size(); i += 3)
    encode_group(out, (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2], 3);
  // At most two bytes are left here, which is all carry_ can hold.
  for (; i < bytes.size(); ++i) carry_[carried_++] = bytes[i];
}

void Encoder::finish(std::string& out) {
  if (carried_ == 0) return;
  encode_group(out, (std::uint32_t{carry_[0]} << 16) | (carried_ > 1 ? std::uint32_t{carry_[1]} << 8 : 0u), carried_);
  carried_ = 0;
}

Result<std::uint64_t> check(std::string_view text) {
  const std::size_t n = text.size();
  if (n % 4 != 0) return fail("Invalid input length.");
  std::size_t padding = 0;
  if (n > 0 && text[n - 1] == '=') ++padding;
  if (n > 1 && text[n - 2] == '=') ++padding;
  const std::size_t data = n - padding;
  // A "=" anywhere but in the counted padding is caught here: "AA=A" counts one, leaves three data
  // symbols and fails at offset 2.
  for (std::size_t i = 0; i < data; ++i) {
    if (value(text[i]) == kNotBase64)
      return fail("Invalid symbol " + std::to_string(static_cast<std::uint8_t>(text[i])) + ", offset " +
                  std::to_string(i) + ".");
  }
  if (padding > 0) {
    const std::uint32_t last = value(text[data - 1]);
    // Three symbols hold 18 bits for 2 bytes, so the low 2 must be zero; two symbols hold 12 bits
    // for 1 byte, so the low 4 must be.
    const std::uint32_t stray = padding == 1 ? 0x03 : 0x0f;
    if ((last & stray) != 0)
      return fail("Invalid last symbol " + std::to_string(static_cast<std::uint8_t>(text[data - 1])) + ", offset " +
                  std::to_string(data - 1) + ".");
  }
  return static_cast<std::uint64_t>(n / 4 * 3 - padding);
}

Status decode_checked(std::string_view text, std::size_t chunk_bytes,
                      const std::function<Status(std::string_view bytes)>& sink) {
  std::string buffer(chunk_bytes, '\0');
  // Chunks are whole groups, so padding can turn up in the last one only: 3000 bytes take 4000
  // symbols. Below 3 bytes this is 0 and the loop would not advance.
  const std::size_t chunk_text = chunk_bytes / 3 * 4;
  for (std::size_t at = 0; at < text.size(); at += chunk_text) {
    const std::size_t size = decode_into(text.substr(at, chunk_text), buffer.data());
    // The buffer is reused for the next chunk, so the sink must copy what it wants to keep.
    VORLANE_TRY(sink(std::string_view(buffer.data(), size)));
  }
  return {};
}

}  // namespace vorlane::base64
