/*
 * Produces random identifiers as hex text, drawing the bytes from libsodium and formatting them
 * through one shared hex helper.
 */
#include "base/random.h"

#include <sodium.h>

#include <array>
#include <cstdint>
#include <vector>

namespace vorlane::random {
namespace {

void fill(void* buffer, std::size_t size) {
  // A function-local static runs sodium_init() once, before the first bytes are drawn, even when
  // threads race to get here.
  [[maybe_unused]] static const int ready = sodium_init();
  randombytes_buf(buffer, size);
}

std::string to_hex(const std::uint8_t* data, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 0xF];
  }
  return out;
}

}  // namespace

std::string secure_hex(std::size_t bytes) {
  std::vector<std::uint8_t> buffer(bytes);
  fill(buffer.data(), buffer.size());
  return to_hex(buffer.data(), buffer.size());
}

std::string uuid_v4() {
  std::array<std::uint8_t, 16> b{};
  fill(b.data(), b.size());
  // The high nibble becomes the version: 0xAB turns into 0x4B.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
  // The top two bits become the variant 10: 0xFF turns into 0xBF, so this digit is 8, 9, a or b.
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  const std::string hex = to_hex(b.data(), b.size());
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20);
}

}  // namespace vorlane::random
