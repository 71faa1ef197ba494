// Any bytes as a source PDF on disk, read the way the app reads one: measured
// for metadata, then its first and last pages exported as one PDF and page by
// page. Every offset and length the reader meets comes from the file. Each
// road must answer a record, a file or a named failure, never crash or hang;
// and a page the measuring counted is a page the export finds.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "services/export_service/pdf_assembly.h"
#include "base/log.h"
#include "services/pdf_metadata/pdf_metadata.h"

namespace {

namespace fs = std::filesystem;
using vorlane::export_service::ExportPageSpec;

// One folder for the run's files, gone when the run ends.
struct Folder {
  fs::path path = fs::temp_directory_path() / ("vorlane-source-fuzz-" + std::to_string(::getpid()));
  Folder() { fs::create_directories(path); }
  ~Folder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

const fs::path& folder() {
  static const Folder made;
  return made.path;
}

// The measuring and the export walk one page list.
void expect_found(const vorlane::Result<fs::path>& written) {
  if (written) {
    fs::remove(*written);
  } else if (written.error().find("out of range") != std::string::npos) {
    std::abort();
  }
}

}  // namespace

// What a damaged file leaves in the log is not looked at here.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vorlane::log::configure({.console = nullptr});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path source = folder() / "source.pdf";
  std::ofstream(source, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  const auto measured = vorlane::pdf_metadata::measure_pdf_file(source);
  if (!measured) return 0;
  const std::uint64_t last = measured->pages.size() - 1;
  std::vector<ExportPageSpec> pages{{.source_index = 0, .page_index = 0, .rotation = 90}};
  if (last > 0) pages.push_back({.source_index = 0, .page_index = last, .rotation = 0});
  expect_found(vorlane::export_service::build_export_pdf({source.string()}, pages, folder() / "one.pdf"));
  vorlane::export_service::PageByPageExport split({source.string()});
  expect_found(split.write_page({.source_index = 0, .page_index = last, .rotation = 0}, folder() / "page.pdf"));
  return 0;
}
