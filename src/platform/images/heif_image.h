#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "base/result.h"
#include "platform/images/image_codecs.h"

namespace vorlane::images {

// The primary image of a HEIF-family file as upright 8-bit RGB, with the
// file's rotation, mirroring and crop applied by libheif. Each call works on
// its own library context, so decodings of different files run in parallel.
Result<RgbImage> decode_heif_file(const std::filesystem::path& path);

// The same picture straight to the rendition, with no copy of its pixels;
// 8-bit BT.601 full-range samples go to the encoder as YCbCr, without the
// round trip through RGB (the result differs from encoding decode_heif_file's
// pixels by rounding only).
Result<std::vector<std::uint8_t>> heif_file_to_jpeg(const std::filesystem::path& path);

// The primary image's width and height, nothing decoded; nothing on any failure.
std::optional<std::pair<std::uint32_t, std::uint32_t>> read_heif_size(const std::filesystem::path& path);

}  // namespace vorlane::images
