// Any bytes as a HEIF file's boxes: the reading must answer, never read out of
// bounds or take more than the meta box's size in memory.
#include <cstddef>
#include <cstdint>

#include "platform/images/heif_boxes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)vorlane::images::primary_chroma_is_420(vorlane::images::MemorySource({data, size}));
  return 0;
}
