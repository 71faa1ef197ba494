#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/images/bmp_reader.h"
#include "platform/images/image_codecs.h"

namespace vorlane::images {

// A picture as stored, with the EXIF orientation its file gives (1 when none).
struct Decoded {
  RgbImage image;
  int orientation = 1;
};

std::string_view format_name(ImageFormat format);

// Decodes the open file `fd` as `format`; `name` only labels library messages.
// Failures carry their whole message ("Could not decode image: …" or the pixel
// limit's text).
Result<Decoded> decode_with(ImageFormat format, int fd, const std::string& name);

// The pixel size the header of the open file `fd` stores for `format`; no
// pixel is decoded and no orientation applied.
Result<PixelSize> read_size_with(ImageFormat format, int fd, const std::string& name);

}  // namespace vorlane::images
