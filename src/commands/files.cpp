#include "commands/files.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include "base/file_names.h"
#include "base/os_error.h"
#include "commands/user_path.h"
#include "platform/desktop_open.h"
#include "state/output_directories.h"

namespace vorlane::commands {
namespace fs = std::filesystem;
namespace {

constexpr int kMaxSubfolderNumber = 10000;

// Allowed when it is a registered source's file or the folder holding one.
Result<bool> names_registered_source(AppState& state, const fs::path& path) {
  return state.source_registry.with([&](const SourceRegistry& registry) {
    for (const auto& record : registry) {
      const fs::path file(record.file_path);
      if (path == file || path == file.parent_path()) return true;
    }
    return false;
  });
}

}  // namespace

Result<std::string> create_output_subfolder(AppState& state, std::string_view parent_dir, std::string_view name) {
  const fs::path parent = VORLANE_TRY(validate_output_directory(state.output_directories, parent_dir));
  const std::string cleaned = VORLANE_TRY(sanitize_file_name(name));
  for (int n = 0; n <= kMaxSubfolderNumber; ++n) {
    const fs::path candidate = parent / (n == 0 ? cleaned : cleaned + "-" + std::to_string(n));
    // One call that fails on any existing entry, so no name is ever taken twice.
    if (::mkdir(candidate.c_str(), 0777) != 0) {
      if (errno == EEXIST) continue;
      return fail("Failed to create output folder: " + os_error_text(std::error_code(errno, std::generic_category())));
    }
    std::error_code error;
    const fs::path canonical = fs::canonical(candidate, error);
    if (error) return fail("Invalid output directory: " + os_error_text(error));
    VORLANE_TRY(register_output_directory(state.output_directories, canonical));
    return canonical.string();
  }
  return fail("Could not find an available output folder name.");
}

Status reveal_in_folder(AppState& state, std::string_view path) {
  std::error_code error;
  const fs::path canonical = fs::canonical(fs::path(path), error);
  if (error) return fail("Invalid path: " + os_error_text(error));
  // One lock at a time: the output folders, then the registry.
  bool allowed = VORLANE_TRY(state.output_directories.with(
      [&](const std::set<fs::path>& folders) { return is_inside_output_directory(folders, canonical); }));
  if (!allowed) allowed = VORLANE_TRY(names_registered_source(state, canonical));
  if (!allowed && !validate_user_path(canonical.native())) return fail("Cannot reveal that path from this app session.");
  return platform::reveal_in_finder(canonical);
}

Result<Json> reveal_source_in_folder(AppState& state, std::string_view source_id) {
  const auto missing = Json{{"status", "missing"}};
  const auto file = VORLANE_TRY(state.source_registry.with([&](const SourceRegistry& registry) -> std::optional<fs::path> {
    const auto* record = registry.find(source_id);
    if (!record) return std::nullopt;
    return fs::path(record->file_path);
  }));
  if (!file) return missing;
  std::error_code error;
  if (fs::status(*file, error).type() != fs::file_type::not_found && !error) {
    VORLANE_TRY(platform::reveal_in_finder(*file));
    return Json{{"status", "success"}};
  }
  const fs::path parent = file->parent_path();
  if (parent.empty() || parent == *file) return missing;
  if (fs::status(parent, error).type() == fs::file_type::not_found || error) return missing;
  VORLANE_TRY(platform::reveal_in_finder(parent));
  return Json{{"status", "opened-parent"}};
}

}  // namespace vorlane::commands
