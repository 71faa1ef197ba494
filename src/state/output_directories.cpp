#include "state/output_directories.h"

#include <algorithm>
#include <system_error>

#include "base/os_error.h"

namespace vorlane {
namespace {

bool is_same_or_inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  auto [folder_end, path_end] = std::ranges::mismatch(folder, path);
  return folder_end == folder.end();
}

}  // namespace

Result<std::filesystem::path> validate_output_directory(OutputDirectories& directories, std::string_view folder) {
  return directories.with([&](const std::set<std::filesystem::path>& allowed) -> Result<std::filesystem::path> {
    std::error_code error;
    auto canonical = std::filesystem::canonical(std::filesystem::path(folder), error);
    if (error) return fail("Invalid output directory: " + os_error_text(error));
    for (const auto& entry : allowed) {
      if (is_same_or_inside(canonical, entry)) return canonical;
    }
    return fail("Choose an output folder before saving files.");
  });
}

}  // namespace vorlane
