/*
 * Decides whether a folder may be used for output: registration adds paths to a guarded set, and
 * validation resolves the requested folder, then looks for a registered folder at or above it.
 */
#include "state/output_directories.h"

#include <algorithm>
#include <system_error>

#include "base/os_error.h"

namespace vorlane {

Status register_output_directory(OutputDirectories& directories, const std::filesystem::path& folder) {
  return directories.with([&](std::set<std::filesystem::path>& allowed) { allowed.insert(folder); });
}

bool is_inside_output_directory(const std::set<std::filesystem::path>& directories, const std::filesystem::path& path) {
  return std::ranges::any_of(directories, [&](const std::filesystem::path& folder) {
    // The comparison goes by path component, so /a/out admits /a/out/x but not /a/output.
    auto [folder_end, path_end] = std::ranges::mismatch(folder, path);
    return folder_end == folder.end();
  });
}

Result<std::filesystem::path> validate_output_directory(OutputDirectories& directories, std::string_view folder) {
  if (auto held = directories.lock(); !held) return fail(held.error());
  std::error_code error;
  // Resolves links and "..", so a link is judged by its target; a folder that does not exist fails
  // here.
  auto canonical = std::filesystem::canonical(std::filesystem::path(folder), error);
  if (error) return fail("Invalid output directory: " + os_error_text(error));
  const bool allowed = VORLANE_TRY(directories.with(
      [&](const std::set<std::filesystem::path>& set) { return is_inside_output_directory(set, canonical); }));
  if (!allowed) return fail("Choose an output folder before saving files.");
  return canonical;
}

}  // namespace vorlane
