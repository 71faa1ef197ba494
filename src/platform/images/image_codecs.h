#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/images/image_format.h"

// The image codecs: decoders for PNG, JPEG, GIF, WebP, TIFF and BMP to 8-bit
// RGB with the EXIF orientation applied, and the baseline JPEG encoder of the
// renditions.
namespace vorlane::images {

// width × height above this is refused before any pixel is decoded.
inline constexpr std::uint64_t kMaxDecodePixels = 100'000'000;
// One decoded picture, in its own pixel layout, may take at most this much.
inline constexpr std::uint64_t kDecodeAllocationLimit = 536'870'912;

// 8-bit RGB, rows top to bottom, no padding.
struct RgbImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

// The format the extension names, in any letter case; nothing for no image
// extension the decoders could take (HEIF names go to libheif instead).
std::optional<ImageFormat> format_from_extension(const std::filesystem::path& path);

// "Image is too large to decode (W×H)." when width × height is over the limit.
Status check_pixel_limit(std::uint64_t width, std::uint64_t height);

// The decoder road: content beats extension, the pixel limit is applied on
// the header's size, the EXIF orientation is applied, and the result is RGB.
Result<RgbImage> decode_image_file(const std::filesystem::path& path);

struct PixelSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The pixel size the header stores, the decoder chosen as decode_image_file
// chooses it; no pixel is decoded and no orientation applied.
Result<PixelSize> read_image_file_size(const std::filesystem::path& path);

// Baseline JFIF 1.02 at quality 95, no subsampling, typical Huffman tables.
Result<std::vector<std::uint8_t>> encode_jpeg(std::uint32_t width, std::uint32_t height,
                                              std::span<const std::uint8_t> rgb);

// The same file from rows of width × 3 RGB bytes held elsewhere, each `stride`
// bytes after the one before.
Result<std::vector<std::uint8_t>> encode_jpeg_rows(std::uint32_t width, std::uint32_t height, const std::uint8_t* rows,
                                                   std::size_t stride);

// EXIF orientations 1 to 8 as the standard defines them; others change nothing.
RgbImage apply_orientation(RgbImage image, int orientation);

}  // namespace vorlane::images
