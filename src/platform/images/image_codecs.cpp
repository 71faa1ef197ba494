/*
 * Takes an image file from its path to an upright RGB picture or to its stored size. Both roads
 * begin in open_image, which opens the file once, checks it and settles its format, then hand that
 * same descriptor to the decoder for the format, so a path changed in between cannot swap the
 * file. Decoding ends with apply_orientation, which moves the pixels as the EXIF value asks. The
 * remaining functions are lookups and the pixel limit, and no state is kept between calls.
 */
#include "platform/images/image_codecs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string_view>
#include <utility>

#include "base/no_link_open.h"
#include "base/os_error.h"
#include "base/text.h"
#include "base/unique_fd.h"
#include "platform/images/decoders.h"

namespace vorlane::images {
namespace {

// Names are stored in lower case without the dot, the form format_from_extension brings a path's
// extension into before comparing.
struct Extension {
  std::string_view name;
  ImageFormat format;
};

// The registered image extensions the decoders take; HEIF names go to libheif.
constexpr Extension kExtensions[] = {
    {"png", ImageFormat::png},   {"jpg", ImageFormat::jpeg}, {"jpeg", ImageFormat::jpeg}, {"gif", ImageFormat::gif},
    {"webp", ImageFormat::webp}, {"tif", ImageFormat::tiff}, {"tiff", ImageFormat::tiff}, {"bmp", ImageFormat::bmp},
    {"avif", ImageFormat::avif},
};

}  // namespace

std::string_view format_name(ImageFormat format) {
  switch (format) {
    case ImageFormat::png: return "Png";
    case ImageFormat::jpeg: return "Jpeg";
    case ImageFormat::gif: return "Gif";
    case ImageFormat::webp: return "WebP";
    case ImageFormat::tiff: return "Tiff";
    case ImageFormat::bmp: return "Bmp";
    case ImageFormat::avif: return "Avif";
    case ImageFormat::heic: return "Heic";
  }
  return "Unknown";
}

std::optional<ImageFormat> format_from_extension(const std::filesystem::path& path) {
  const std::string ext = path.extension().string();
  // extension() keeps the dot, so fewer than two characters means no extension or a lone dot.
  // "photo.JPG" gives ".JPG", which becomes "jpg" below.
  if (ext.size() < 2) return std::nullopt;
  std::string lower = ext.substr(1);
  // Only A to Z are changed, so the result does not depend on the locale.
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
  for (const auto& e : kExtensions)
    if (e.name == lower) return e.format;
  return std::nullopt;
}

Status check_pixel_limit(std::uint64_t width, std::uint64_t height) {
  // Sides of up to 32 bits cannot overflow the 64-bit product. 10,000 × 10,000 is exactly the
  // limit and passes; 10,001 × 10,000 is refused.
  if (width * height <= kMaxDecodePixels) return {};
  return fail("Image is too large to decode (" + std::to_string(width) + "\u00d7" + std::to_string(height) + ").");
}

namespace {

// The open file and the format its first bytes show, else the one its
// extension names.
struct OpenImage {
  UniqueFd fd;
  ImageFormat format = ImageFormat::png;
};

Result<OpenImage> open_image(const std::filesystem::path& path) {
  UniqueFd fd(open_registered_source(path.native()));
  if (!fd.valid()) return fail("Could not open image: " + os_error_text(errno));
  // The decoders seek and read at offsets: a FIFO or a device swapped in for
  // the file cannot be read that way, and a folder holds no picture.
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) return fail("Could not open image: " + os_error_text(errno));
  if (!S_ISREG(status.st_mode)) return fail("Registered source is not a file.");
  std::array<std::uint8_t, kFormatHeaderSize> head{};
  std::size_t got = 0;
  // A read may return less than asked or be interrupted by a signal, so it repeats until the
  // header is full or the file ends. `got` counts the real bytes; the rest of `head` stays zero.
  while (got < head.size()) {
    const ssize_t n = ::read(fd.get(), head.data() + got, head.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail("Could not read image format: " + os_error_text(errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  // The name is asked only when the bytes tell nothing or the file is empty: a JPEG called a.png
  // is decoded as JPEG.
  const auto format = (got > 0 ? format_of_bytes(std::span(head).first(got)) : std::nullopt).or_else([&] {
    return format_from_extension(path);
  });
  if (!format) return fail("Could not decode image: The image format could not be determined");
  // The descriptor's offset is now past the bytes read, up to 12, so a decoder cannot count on it
  // standing at the start.
  return OpenImage{std::move(fd), *format};
}

}  // namespace

Result<RgbImage> decode_image_file(const std::filesystem::path& path) {
  const auto image = VORLANE_TRY(open_image(path));
  // `image` owns the descriptor and so has to live until the decoder returns.
  auto decoded = VORLANE_TRY(decode_with(image.format, image.fd.get(), path.string()));
  return apply_orientation(std::move(decoded.image), decoded.orientation);
}

Result<PixelSize> read_image_file_size(const std::filesystem::path& path) {
  const auto image = VORLANE_TRY(open_image(path));
  return read_size_with(image.format, image.fd.get(), text::to_valid_utf8(path.native()));
}

RgbImage apply_orientation(RgbImage in, int orientation) {
  // Orientation 1 and values outside the standard hand the picture back with no pixel copied.
  if (orientation < 2 || orientation > 8) return in;
  const std::size_t w = in.width, h = in.height;
  // Orientations 5 to 8 exchange rows and columns, so a 4 × 3 picture comes out 3 × 4, with the
  // same number of bytes.
  const bool swaps = orientation >= 5;
  RgbImage out{swaps ? in.height : in.width, swaps ? in.width : in.height, std::vector<std::uint8_t>(in.pixels.size())};
  const std::size_t ow = out.width, oh = out.height;
  for (std::size_t y = 0; y < oh; ++y) {
    for (std::size_t x = 0; x < ow; ++x) {
      // Works backwards: for each output pixel it finds the input pixel that belongs there, so
      // none is left unset. With orientation 6 and a 4 × 3 input, output (0, 0) takes input (0,
      // 2), the bottom left, and output (2, 0) takes (0, 0), the top left: a quarter turn
      // clockwise.
      std::size_t ix = x, iy = y;
      switch (orientation) {
        case 2: ix = w - 1 - x; break;
        case 3: ix = w - 1 - x, iy = h - 1 - y; break;
        case 4: iy = h - 1 - y; break;
        case 5: ix = y, iy = x; break;
        case 6: ix = y, iy = h - 1 - x; break;
        case 7: ix = w - 1 - y, iy = h - 1 - x; break;
        case 8: ix = w - 1 - y, iy = x; break;
      }
      std::copy_n(in.pixels.data() + (iy * w + ix) * 3, 3, out.pixels.data() + (y * ow + x) * 3);
    }
  }
  return out;
}

}  // namespace vorlane::images
