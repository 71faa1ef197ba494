#pragma once

#include <filesystem>

#include "base/result.h"
#include "platform/images/image_codecs.h"

namespace vorlane::images {

// The primary image of a HEIF-family file as upright 8-bit RGB, with the
// file's rotation, mirroring and crop applied by libheif. Each call works on
// its own library context, so decodings of different files run in parallel.
Result<RgbImage> decode_heif_file(const std::filesystem::path& path);

}  // namespace vorlane::images
