// Any bytes as a PDF: loading, the page list, both page walks, Encrypt and
// Info must answer a record or the library's failure, never crash or hang.
#include <cstddef>
#include <cstdint>
#include <string>

#include "services/pdf_metadata/pdf_metadata.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  (void)vorlane::pdf_metadata::measure_pdf_bytes(bytes);
  return 0;
}
