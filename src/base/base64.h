#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

// Standard base64 text (RFC 4648 alphabet, "=" padding) as the interface sends
// whole documents: checked in one read-only pass, then decoded a chunk at a
// time, so the text is never copied and the bytes are never held whole.
namespace vorlane::base64 {

// The length is a multiple of 4, every symbol is in the alphabet, "=" is only
// the last group's padding and the last symbol has no stray bits. Answers the
// decoded length, or the fault as "Invalid input length.", "Invalid symbol 33,
// offset 4." or "Invalid last symbol 66, offset 2.".
Result<std::uint64_t> check(std::string_view text);

// Decodes text that check() accepted, handing `sink` at most `chunk_bytes`
// bytes at a time (a multiple of 3); the sink's first failure ends it.
Status decode_checked(std::string_view text, std::size_t chunk_bytes,
                      const std::function<Status(std::string_view bytes)>& sink);

// The text of bytes that arrive piece by piece, appended as they come, so the
// bytes are never held whole.
class Encoder {
 public:
  void feed(std::string& out, std::span<const std::uint8_t> bytes);
  // The last group, padded.
  void finish(std::string& out);

 private:
  std::uint8_t carry_[2] = {};
  std::size_t carried_ = 0;
};

}  // namespace vorlane::base64
