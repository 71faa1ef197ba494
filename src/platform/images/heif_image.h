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

// The same picture straight to the rendition, its rows read where libheif
// decoded them, with no copy. (libheif 1.15 makes its 4:4:4 YCbCr from its
// RGB, so asking for YCbCr instead would add a conversion, not save one.)
Result<std::vector<std::uint8_t>> heif_file_to_jpeg(const std::filesystem::path& path);

// The primary image's width and height, nothing decoded; nothing on any failure.
std::optional<std::pair<std::uint32_t, std::uint32_t>> read_heif_size(const std::filesystem::path& path);

}  // namespace vorlane::images
