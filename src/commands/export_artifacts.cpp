#include "commands/export_artifacts.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/base64.h"
#include "commands/export_fields.h"
#include "services/export_service/output_file.h"
#include "services/export_service/output_paths.h"

namespace vorlane::commands {
namespace {

namespace fs = std::filesystem;
using export_fields::is_blank;
using export_fields::kJobIdRequired;

constexpr std::string_view kTooLarge = "Artifact exceeds maximum size of 500 MB";

// Decoded bytes per chunk: the text is never decoded whole.
constexpr std::size_t kDecodeChunkBytes = 768 * 1'024;

bool lies_in(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

}  // namespace

Result<std::string> write_export_artifact(AppState& state, const std::string& data_base64, std::string_view job_id,
                                          std::string_view destination_folder, std::string_view file_name) {
  if (data_base64.size() > kMaxArtifactBase64) return fail(std::string(kTooLarge));
  const auto decoded_size = base64::check(data_base64);
  if (!decoded_size) return fail("Invalid artifact payload: " + decoded_size.error());
  if (*decoded_size > kMaxArtifactBytes) return fail(std::string(kTooLarge));
  if (is_blank(job_id)) return fail(std::string(kJobIdRequired));

  const fs::path target =
      VORLANE_TRY(export_service::resolve_output_path(state.output_directories, destination_folder, file_name));
  if (!target.has_parent_path()) return fail("Invalid output path.");
  std::error_code error;
  fs::create_directories(target.parent_path(), error);
  if (error) return fail(error.message());

  auto file = VORLANE_TRY(export_service::TemporaryFile::create_beside(target, "tmp"));
  VORLANE_TRY(base64::decode_checked(data_base64, kDecodeChunkBytes, [&](std::string_view bytes) -> Status {
    if (auto written = file.write(bytes); !written) return fail("Failed to write temp file: " + written.error());
    return {};
  }));
  struct stat identity{};
  if (::stat(file.path().c_str(), &identity) != 0) return fail(std::error_code(errno, std::generic_category()).message());
  const fs::path claimed = VORLANE_TRY(file.claim(target, 0));
  // A broken registry only means the file can never be deleted again by us.
  (void)state.written_artifacts.with([&](auto& written) {
    written[claimed] = {static_cast<std::uint64_t>(identity.st_dev), static_cast<std::uint64_t>(identity.st_ino)};
  });
  return claimed.string();
}

Status delete_export_artifacts(AppState& state, std::span<const std::string> paths) {
  if (paths.size() > kMaxArtifactsPerDelete) return fail("Too many artifacts to delete");
  const auto folders = VORLANE_TRY(state.output_directories.with([](const auto& set) { return set; }));
  for (const auto& path : paths) {
    std::error_code error;
    const fs::path canonical = fs::canonical(path, error);
    if (error) continue;
    if (std::ranges::none_of(folders, [&](const fs::path& folder) { return lies_in(canonical, folder); })) continue;
    (void)state.written_artifacts.with([&](auto& written) {
      const auto known = written.find(canonical);
      if (known == written.end()) return;
      struct stat now{};
      if (::lstat(canonical.c_str(), &now) != 0 || !S_ISREG(now.st_mode) ||
          static_cast<std::uint64_t>(now.st_dev) != known->second.device ||
          static_cast<std::uint64_t>(now.st_ino) != known->second.inode)
        return;  // another file stands there now: not ours to remove
      if (::unlink(canonical.c_str()) == 0) written.erase(known);
    });
  }
  return {};
}

}  // namespace vorlane::commands
