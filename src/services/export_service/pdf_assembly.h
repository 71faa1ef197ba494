#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <unordered_map>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/result.h"
#include "services/export_service/file_system.h"
#include "services/export_service/page_tree.h"
#include "services/export_service/pdf_writer.h"

namespace vorlane::export_service {

// One page of an export, in output order.
struct ExportPageSpec {
  std::uint64_t source_index = 0;  // position in the source paths
  std::uint64_t page_index = 0;    // zero-based, in page-tree order
  std::int32_t rotation = 0;       // degrees added to the page's own or inherited /Rotate
};

// Parses the PDF at `path` (decrypting it with the empty user password) and
// answers how many pages the walk above finds.
Result<std::size_t> count_pdf_pages(const std::filesystem::path& path);

// `current` plus `added` degrees as a /Rotate value from 0 to 359, with 32-bit
// wrap-around.
std::int32_t add_rotation(QPDFObjectHandle current, std::int32_t added);

// Writes one new PDF of the listed pages at the first free candidate of
// `output` from `first_candidate` on, and answers the path it claimed. Only
// what the listed pages reach is copied, plus the first loaded source's
// document information; the new catalog carries the layers and the form
// fields those pages use (see carry_catalog). Blocks.
Result<std::filesystem::path> build_export_pdf(const std::vector<std::string>& source_paths,
                                               const std::vector<ExportPageSpec>& pages,
                                               const std::filesystem::path& output,
                                               const FileSystem& fs = system_file_system(),
                                               unsigned first_candidate = 0);

struct LoadedSource;

// The page-by-page export: one PDF per page, as build_export_pdf writes it for
// a one-page list, with each source parsed once, when a page first names it,
// and kept for the pages after it. Each file carries only what its page
// reaches. Blocks; one caller at a time.
class PageByPageExport {
 public:
  explicit PageByPageExport(std::vector<std::string> source_paths);
  ~PageByPageExport();
  PageByPageExport(const PageByPageExport&) = delete;
  PageByPageExport& operator=(const PageByPageExport&) = delete;

  Result<std::filesystem::path> write_page(const ExportPageSpec& page, const std::filesystem::path& output,
                                           const FileSystem& fs = system_file_system(), unsigned first_candidate = 0);

  // The /Info of an output, in PDF syntax, from the /Info of its first page's
  // source (a null object when that source has none).
  using InfoComposer = std::function<std::string(QPDFObjectHandle source_info)>;

  // One output of `pages`, in order, with the /Info `compose_info` makes,
  // finished beside `output` but not yet given a name: the caller claims it
  // or takes its bytes. The sources stay as parsed for the next output.
  Result<PdfWriter> build(const std::vector<ExportPageSpec>& pages, const std::filesystem::path& output,
                          const InfoComposer& compose_info, const FileSystem& fs = system_file_system());

  // Lets go of a parsed source that no later output names.
  void release(std::size_t source_index);

 private:
  std::vector<std::string> paths_;
  std::unordered_map<std::size_t, std::unique_ptr<LoadedSource>> loaded_;
};

}  // namespace vorlane::export_service
