// Any bytes as an EXIF block: a value from 1 to 8 or nothing, never a read out
// of bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/images/exif_orientation.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto orientation = vorlane::images::exif_orientation({data, size});
  if (orientation && (*orientation < 1 || *orientation > 8)) std::abort();
  return 0;
}
