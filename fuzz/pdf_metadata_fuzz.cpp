// Any bytes as a PDF: loading, the page list, both page walks, Encrypt and
// Info must answer a record or a failure naming the file, never crash or hang.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/log.h"
#include "services/pdf_metadata/pdf_metadata.h"

// What a damaged file leaves in the log is not looked at here.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vorlane::log::configure({.console = nullptr});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  (void)vorlane::pdf_metadata::measure_pdf_bytes(bytes);
  return 0;
}
