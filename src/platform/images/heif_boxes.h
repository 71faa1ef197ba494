#pragma once

#include "platform/images/byte_source.h"

namespace vorlane::images {

// True when the primary image of a HEIF file is coded as HEVC with one chroma
// sample per 2 × 2 pixels (4:2:0) or with none (monochrome): the primary item
// itself, or every item it is derived from (the tiles of a grid), read from
// their hvcC properties. False for 4:2:2 and 4:4:4, for other codecs and for
// anything that cannot be read plainly. libheif 1.15 tells none of this.
bool primary_chroma_is_420(const ByteSource& file);

}  // namespace vorlane::images
