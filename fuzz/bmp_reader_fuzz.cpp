// Any bytes as a BMP file: the reader must refuse or decode, never read out of
// bounds or allocate beyond the limits.
#include <cstddef>
#include <cstdint>

#include "platform/images/bmp_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorlane::images;
  const MemorySource source({data, size});
  const auto header = read_bmp_header(source);
  if (!header) return 0;
  // The decoder road refuses these before decoding; so does the fuzzer, to
  // keep each run small.
  if (std::uint64_t{header->width} * header->height > 1'000'000) return 0;
  (void)read_bmp_pixels(source, *header);
  return 0;
}
