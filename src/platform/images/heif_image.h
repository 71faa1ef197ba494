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
// The file is read through the descriptor it was opened and checked with; a
// path that is no longer a regular file gives "Registered source is not a file."
Result<RgbImage> decode_heif_file(const std::filesystem::path& path);

// The same picture straight to the rendition, from the planes libheif decoded
// it into, with the source's ICC profile, and with a quarter of the chroma when
// the source was coded 4:2:0 (nothing of its chroma is lost then). libheif 1.15
// makes its YCbCr from its RGB, so asking it for YCbCr planes to hand to the
// encoder as they are would add a conversion, not save one.
Result<std::vector<std::uint8_t>> heif_file_to_jpeg(const std::filesystem::path& path);

// The primary image's width and height, nothing decoded; nothing on any failure.
std::optional<std::pair<std::uint32_t, std::uint32_t>> read_heif_size(const std::filesystem::path& path);

}  // namespace vorlane::images
