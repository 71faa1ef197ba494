/*
 * Tells an image format by comparing fixed signatures with the first 12 bytes of a file, and maps
 * each format to its key, its MIME type and whether the web view decodes it. format_of_bytes
 * brings input of any length to a full header and leaves the decision to format_of_header. The
 * functions keep no state and do not look at file names.
 */
#include "platform/images/image_format.h"

#include <algorithm>
#include <string_view>

namespace vorlane::images {
namespace {

using namespace std::string_view_literals;

// The caller must keep at + bytes.size() within the 12 header bytes, as nothing here checks it;
// the furthest use is four bytes at 8. The cast matters where char is signed: '\x89' would
// otherwise be negative and never equal 0x89.
bool matches(const FormatHeader& header, std::size_t at, std::string_view bytes) {
  return std::equal(bytes.begin(), bytes.end(), header.begin() + static_cast<std::ptrdiff_t>(at),
                    [](char b, std::uint8_t h) { return static_cast<std::uint8_t>(b) == h; });
}

// Major brands of the ISO file-type box; the compatible brands after it are not read.
constexpr std::string_view kAvifBrands[] = {"avif", "avis"};
constexpr std::string_view kHeifBrands[] = {"mif1", "msf1", "heic", "heim", "heis",
                                            "heix", "hevc", "hevm", "hevs", "hevx"};

// The major brand fills bytes 8 to 11, after the box's four size bytes and "ftyp".
template <std::size_t N>
bool brand_is(const FormatHeader& header, const std::string_view (&brands)[N]) {
  return std::ranges::any_of(brands, [&](std::string_view brand) { return matches(header, 8, brand); });
}

}  // namespace

std::optional<ImageFormat> format_of_header(const FormatHeader& h) {
  if (matches(h, 0, "BM")) return ImageFormat::bmp;
  if (matches(h, 0, "GIF8")) return ImageFormat::gif;
  // The sv suffix keeps the zero bytes: as plain C strings the second signature would end after
  // "MM" and match far too much.
  if (matches(h, 0, "II\x2A\x00"sv) || matches(h, 0, "MM\x00\x2A"sv)) return ImageFormat::tiff;
  // RIFF is a container for other media too, such as WAV, so the form type at byte 8 has to match
  // as well.
  if (matches(h, 0, "RIFF") && matches(h, 8, "WEBP")) return ImageFormat::webp;
  if (matches(h, 0, "\x89PNG")) return ImageFormat::png;
  if (matches(h, 0, "\xFF\xD8\xFF")) return ImageFormat::jpeg;
  // What is left can only be an ISO media file. Without the box name at byte 4 the brand bytes
  // mean nothing, and a brand in neither list gives no format.
  if (!matches(h, 4, "ftyp")) return std::nullopt;
  if (brand_is(h, kAvifBrands)) return ImageFormat::avif;
  if (brand_is(h, kHeifBrands)) return ImageFormat::heic;
  return std::nullopt;
}

std::optional<ImageFormat> format_of_bytes(std::span<const std::uint8_t> head) {
  FormatHeader header{};
  // A shorter input leaves zeros at the end of the header, a longer one is cut at 12 bytes, and an
  // empty one matches no signature.
  std::copy_n(head.begin(), std::min(head.size(), header.size()), header.begin());
  return format_of_header(header);
}

std::string_view format_key(ImageFormat format) {
  switch (format) {
    case ImageFormat::png: return "png";
    case ImageFormat::jpeg: return "jpeg";
    case ImageFormat::gif: return "gif";
    case ImageFormat::webp: return "webp";
    case ImageFormat::tiff: return "tiff";
    case ImageFormat::bmp: return "bmp";
    case ImageFormat::avif: return "avif";
    case ImageFormat::heic: return "heic";
  }
  return "";
}

std::string_view format_mime_type(ImageFormat format) {
  switch (format) {
    case ImageFormat::png: return "image/png";
    case ImageFormat::jpeg: return "image/jpeg";
    case ImageFormat::gif: return "image/gif";
    case ImageFormat::webp: return "image/webp";
    case ImageFormat::tiff: return "image/tiff";
    case ImageFormat::bmp: return "image/bmp";
    case ImageFormat::avif: return "image/avif";
    case ImageFormat::heic: return "image/heic";
  }
  // Reached only by a value outside the enumeration; the generic binary type claims no image
  // format.
  return "application/octet-stream";
}

// Each format is listed under one of the two answers and there is no default, so a compiler can
// warn when a new one is added without a decision.
bool web_view_decodes(ImageFormat format) {
  switch (format) {
    case ImageFormat::png:
    case ImageFormat::jpeg:
    case ImageFormat::gif:
    case ImageFormat::webp:
    case ImageFormat::avif:
      return true;
    case ImageFormat::tiff:
    case ImageFormat::bmp:
    case ImageFormat::heic:
      return false;
  }
  return false;
}

}  // namespace vorlane::images
