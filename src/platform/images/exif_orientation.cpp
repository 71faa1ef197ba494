/*
 * Walks the 12-byte entries of a TIFF block's first directory until one tag turns up, and returns
 * its value. The first two bytes choose the byte order for a view whose reads give nothing past
 * the end, so a truncated block yields no value. Directory offsets count from that byte-order
 * mark, so a leading marker is cut off first.
 */
#include "platform/images/exif_orientation.h"

#include <algorithm>
#include <array>

namespace vorlane::images {
namespace {

constexpr std::uint16_t kOrientationTag = 274;
constexpr std::uint16_t kTypeShort = 3;
constexpr std::size_t kEntrySize = 12;

class TiffView {
 public:
  TiffView(std::span<const std::uint8_t> bytes, bool little_endian) : bytes_(bytes), little_(little_endian) {}

  std::optional<std::uint16_t> u16(std::size_t at) const {
    // The first test keeps the subtraction from wrapping round when an offset taken from the block
    // lies past its end.
    if (at > bytes_.size() || bytes_.size() - at < 2) return std::nullopt;
    const auto a = bytes_[at], b = bytes_[at + 1];
    return static_cast<std::uint16_t>(little_ ? a | (b << 8) : (a << 8) | b);
  }
  std::optional<std::uint32_t> u32(std::size_t at) const {
    const auto lo = u16(little_ ? at : at + 2), hi = u16(little_ ? at + 2 : at);
    if (!lo || !hi) return std::nullopt;
    return static_cast<std::uint32_t>(*hi) << 16 | *lo;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  bool little_;
};

}  // namespace

std::optional<int> exif_orientation(std::span<const std::uint8_t> exif) {
  constexpr std::array<std::uint8_t, 6> kApp1Marker{'E', 'x', 'i', 'f', 0, 0};
  if (exif.size() >= kApp1Marker.size() && std::equal(kApp1Marker.begin(), kApp1Marker.end(), exif.begin()))
    exif = exif.subspan(kApp1Marker.size());
  if (exif.size() < 8) return std::nullopt;
  bool little = false;
  if (exif[0] == 'I' && exif[1] == 'I')
    little = true;
  else if (!(exif[0] == 'M' && exif[1] == 'M'))
    return std::nullopt;
  const TiffView tiff(exif, little);
  // An empty optional also compares unequal to 42.
  if (tiff.u16(2) != 42) return std::nullopt;
  const auto ifd = tiff.u32(4);
  if (!ifd) return std::nullopt;
  const auto count = tiff.u16(*ifd);
  if (!count) return std::nullopt;
  for (std::size_t i = 0; i < *count; ++i) {
    // The entries follow the directory's two-byte count: with the directory at 8, entry 0 starts
    // at 10 and entry 1 at 22.
    const std::size_t entry = std::size_t{*ifd} + 2 + i * kEntrySize;
    const auto tag = tiff.u16(entry);
    if (!tag) return std::nullopt;
    if (*tag != kOrientationTag) continue;
    // One SHORT fits in the entry's value field, left-justified.
    if (tiff.u16(entry + 2) != kTypeShort || tiff.u32(entry + 4) != 1u) return std::nullopt;
    const auto value = tiff.u16(entry + 8);
    if (!value || *value < 1 || *value > 8) return std::nullopt;
    return *value;
  }
  return std::nullopt;
}

}  // namespace vorlane::images
