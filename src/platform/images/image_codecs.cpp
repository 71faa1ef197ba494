#include "platform/images/image_codecs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string_view>

#include "base/no_link_open.h"
#include "base/os_error.h"
#include "platform/images/decoders.h"

namespace vorlane::images {
namespace {

struct Signature {
  std::string_view bytes;
  std::size_t at;
  ImageFormat format;
};

using namespace std::string_view_literals;
constexpr Signature kSignatures[] = {
    {"\x89PNG\r\n\x1a\n"sv, 0, ImageFormat::png},
    {"\xff\xd8\xff"sv, 0, ImageFormat::jpeg},
    {"GIF87a"sv, 0, ImageFormat::gif},
    {"GIF89a"sv, 0, ImageFormat::gif},
    {"WEBP"sv, 8, ImageFormat::webp},  // after "RIFF" and the size, checked below
    {"II*\0"sv, 0, ImageFormat::tiff},
    {"MM\0*"sv, 0, ImageFormat::tiff},
    {"II+\0"sv, 0, ImageFormat::tiff},
    {"MM\0+"sv, 0, ImageFormat::tiff},
    {"BM"sv, 0, ImageFormat::bmp},
    {"ftypavif"sv, 4, ImageFormat::avif},
    {"\0\0\1\0"sv, 0, ImageFormat::ico},
    {"#?RADIANCE"sv, 0, ImageFormat::hdr},
    {"\x76\x2f\x31\x01"sv, 0, ImageFormat::exr},
    {"qoif"sv, 0, ImageFormat::qoi},
    {"farbfeld"sv, 0, ImageFormat::farbfeld},
    {"DDS "sv, 0, ImageFormat::dds},
};

struct Extension {
  std::string_view name;
  ImageFormat format;
};

constexpr Extension kExtensions[] = {
    {"png", ImageFormat::png},   {"jpg", ImageFormat::jpeg},  {"jpeg", ImageFormat::jpeg}, {"gif", ImageFormat::gif},
    {"webp", ImageFormat::webp}, {"tif", ImageFormat::tiff},  {"tiff", ImageFormat::tiff}, {"bmp", ImageFormat::bmp},
    {"avif", ImageFormat::avif}, {"ico", ImageFormat::ico},   {"hdr", ImageFormat::hdr},   {"exr", ImageFormat::exr},
    {"qoi", ImageFormat::qoi},   {"ff", ImageFormat::farbfeld}, {"dds", ImageFormat::dds}, {"tga", ImageFormat::tga},
    {"pbm", ImageFormat::pnm},   {"pgm", ImageFormat::pnm},   {"ppm", ImageFormat::pnm},   {"pam", ImageFormat::pnm},
    {"pnm", ImageFormat::pnm},
};

bool starts_pnm(std::span<const std::uint8_t> head) {
  return head.size() >= 2 && head[0] == 'P' && head[1] >= '1' && head[1] <= '7';
}

struct FdCloser {
  int fd;
  ~FdCloser() { ::close(fd); }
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
    case ImageFormat::ico: return "Ico";
    case ImageFormat::pnm: return "Pnm";
    case ImageFormat::tga: return "Tga";
    case ImageFormat::dds: return "Dds";
    case ImageFormat::hdr: return "Hdr";
    case ImageFormat::exr: return "OpenExr";
    case ImageFormat::qoi: return "Qoi";
    case ImageFormat::farbfeld: return "Farbfeld";
  }
  return "Unknown";
}

std::optional<ImageFormat> format_from_signature(std::span<const std::uint8_t> head) {
  for (const auto& sig : kSignatures) {
    if (head.size() < sig.at + sig.bytes.size()) continue;
    if (!std::equal(sig.bytes.begin(), sig.bytes.end(), head.begin() + static_cast<std::ptrdiff_t>(sig.at),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }))
      continue;
    if (sig.format == ImageFormat::webp && !std::equal(head.begin(), head.begin() + 4, "RIFF")) continue;
    return sig.format;
  }
  if (starts_pnm(head)) return ImageFormat::pnm;
  return std::nullopt;
}

std::optional<ImageFormat> format_from_extension(const std::filesystem::path& path) {
  const std::string ext = path.extension().string();
  if (ext.size() < 2) return std::nullopt;
  std::string lower = ext.substr(1);
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
  for (const auto& e : kExtensions)
    if (e.name == lower) return e.format;
  return std::nullopt;
}

Status check_pixel_limit(std::uint64_t width, std::uint64_t height) {
  if (width * height <= kMaxDecodePixels) return {};
  return fail("Image is too large to decode (" + std::to_string(width) + "\u00d7" + std::to_string(height) + ").");
}

Result<RgbImage> decode_image_file(const std::filesystem::path& path) {
  const int fd = open_registered_source(path.native());
  if (fd < 0) return fail("Could not open image: " + os_error_text(errno));
  const FdCloser closer{fd};
  // The decoders seek and read at offsets: a FIFO or a device swapped in for
  // the file cannot be read that way, and a folder holds no picture.
  struct stat status {};
  if (::fstat(fd, &status) != 0) return fail("Could not open image: " + os_error_text(errno));
  if (!S_ISREG(status.st_mode)) return fail("Registered source is not a file.");

  std::array<std::uint8_t, 16> head{};
  std::size_t got = 0;
  while (got < head.size()) {
    const ssize_t n = ::read(fd, head.data() + got, head.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail("Could not read image format: " + os_error_text(errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  const auto format = format_from_signature(std::span(head).first(got)).or_else([&] { return format_from_extension(path); });
  if (!format) return fail("Could not decode image: The image format could not be determined");
  auto decoded = VORLANE_TRY(decode_with(*format, fd, path.string()));
  return apply_orientation(std::move(decoded.image), decoded.orientation);
}

RgbImage apply_orientation(RgbImage in, int orientation) {
  if (orientation < 2 || orientation > 8) return in;
  const std::size_t w = in.width, h = in.height;
  const bool swaps = orientation >= 5;
  RgbImage out{swaps ? in.height : in.width, swaps ? in.width : in.height, std::vector<std::uint8_t>(in.pixels.size())};
  const std::size_t ow = out.width, oh = out.height;
  for (std::size_t y = 0; y < oh; ++y) {
    for (std::size_t x = 0; x < ow; ++x) {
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
