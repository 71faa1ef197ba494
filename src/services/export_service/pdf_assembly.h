#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/result.h"
#include "services/export_service/file_system.h"
#include "services/export_service/pdf_writer.h"

namespace vorlane::export_service {

// One page of an export, in output order.
struct ExportPageSpec {
  std::uint64_t source_index = 0;  // position in the source paths
  std::uint64_t page_index = 0;    // zero-based, in page-tree order
  std::int32_t rotation = 0;       // degrees added to the page's own or inherited /Rotate
};

// The pages of a parsed document in page-tree order, found by a walk that is
// bounded in depth and visits each object once: a loop ends, and a page the
// tree lists twice counts once. Page-tree nodes are recorded too.
struct PageTree {
  std::vector<QPDFObjectHandle> pages;
  std::unordered_set<QPDFObjGen, ObjGenHash> nodes;
};
PageTree walk_page_tree(QPDF& pdf);

// Parses the PDF at `path` (decrypting it with the empty user password) and
// answers how many pages the walk above finds.
Result<std::size_t> count_pdf_pages(const std::filesystem::path& path);

// `current` plus `added` degrees as a /Rotate value from 0 to 359, with 32-bit
// wrap-around.
std::int32_t add_rotation(QPDFObjectHandle current, std::int32_t added);

// Writes one new PDF of the listed pages at the first free candidate of
// `output` from `first_candidate` on, and answers the path it claimed. Only
// what the listed pages reach is copied, plus the first loaded source's
// document information. Blocks.
Result<std::filesystem::path> build_export_pdf(const std::vector<std::string>& source_paths,
                                               const std::vector<ExportPageSpec>& pages,
                                               const std::filesystem::path& output,
                                               const FileSystem& fs = system_file_system(),
                                               unsigned first_candidate = 0);

}  // namespace vorlane::export_service
