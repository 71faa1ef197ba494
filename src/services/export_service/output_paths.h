#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.h"
#include "state/output_directories.h"

namespace vorlane::export_service {

// Candidates go from 0 (the target itself) to this number.
inline constexpr unsigned kLastOutputCandidate = 9'999;

// The target path for a file the interface asks to write: `folder` must lie in
// one of the folders the user picked, and `file_name` is cleaned first.
Result<std::filesystem::path> resolve_output_path(OutputDirectories& allowed, std::string_view folder,
                                                  std::string_view file_name);

// Candidate `n` of `target`: the target itself for 0, otherwise the stem, "-"
// and n before the extension (report.pdf: report-1.pdf; archive.tar.gz:
// archive.tar-1.gz; .profile: .profile-1).
Result<std::filesystem::path> numbered_output_path(const std::filesystem::path& target, unsigned n);

}  // namespace vorlane::export_service
