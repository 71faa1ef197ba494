#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

// Measuring a PDF as stored: its pages' sizes and rotations, whether it is
// encrypted, and its Title and Author. Nothing is rendered; the walks are
// bounded so a damaged page tree cannot hang them. The pages counted are the
// pages the export writes.
namespace vorlane::pdf_metadata {

// A page's ancestors looked at, with the page itself: 16 dictionaries in all.
inline constexpr int kMaxTreeLevels = 16;

// The size readers give a page without a usable box anywhere: US Letter.
inline constexpr double kDefaultPageWidth = 612;
inline constexpr double kDefaultPageHeight = 792;

struct PageSize {
  double width = kDefaultPageWidth;
  double height = kDefaultPageHeight;
  std::int64_t rotation = 0;  // 0 to 359
};

struct PdfMetadata {
  std::vector<PageSize> pages;
  bool is_encrypted = false;
  std::optional<std::string> title;
  std::optional<std::string> author;
};

// Parses the bytes (the fuzz target's road) or the file. A file that needs a
// password to open, cannot be parsed, or whose page tree gives no page fails
// in source_file.h's words naming `name` (the file's own name for a file),
// as does a file longer than `max_bytes`.
Result<PdfMetadata> measure_pdf_bytes(const std::string& bytes, std::string_view name = "memory");
Result<PdfMetadata> measure_pdf_file(const std::filesystem::path& path,
                                     std::optional<std::uint64_t> max_bytes = std::nullopt);

}  // namespace vorlane::pdf_metadata
