#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace vorlane::images {

// The Orientation tag (274) of the first IFD of an EXIF block, when it holds a
// value from 1 to 8. The block is TIFF-structured, optionally preceded by the
// "Exif\0\0" marker of JPEG's APP1 segment. Nothing for anything malformed.
std::optional<int> exif_orientation(std::span<const std::uint8_t> exif);

}  // namespace vorlane::images
