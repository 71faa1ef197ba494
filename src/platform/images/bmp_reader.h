#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "base/result.h"
#include "platform/images/byte_source.h"
#include "platform/images/image_codecs.h"

// A reader for Windows and OS/2 bitmaps: 1, 4, 8, 16, 24 and 32 bits, plain,
// RLE-compressed and bit-field layouts, bottom-up and top-down rows.
namespace vorlane::images {

struct BmpHeader {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool top_down = false;
  std::uint16_t bit_count = 0;
  std::uint32_t compression = 0;
  std::uint64_t pixel_offset = 0;
  std::vector<std::array<std::uint8_t, 3>> palette;  // RGB
  std::array<std::uint32_t, 3> masks{};               // red, green, blue for 16 and 32 bits
};

// Reads and checks the headers; no pixel is read.
Result<BmpHeader> read_bmp_header(const ByteSource& source);

// Decodes the pixels the header describes into RGB.
Result<RgbImage> read_bmp_pixels(const ByteSource& source, const BmpHeader& header);

}  // namespace vorlane::images
