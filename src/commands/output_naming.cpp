#include "commands/output_naming.h"

#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "base/os_error.h"
#include "services/export_service/output_paths.h"

namespace vorlane::commands {

namespace fs = std::filesystem;

Result<FreeOutputPath> first_free_output_path(const fs::path& target) {
  for (unsigned n = 0; n <= export_service::kLastOutputCandidate; ++n) {
    fs::path candidate = VORLANE_TRY(export_service::numbered_output_path(target, n));
    struct stat status{};
    // Only "no such file" is free: a dangling link is somebody's. Any other
    // failure (a name too long, a folder we cannot search) would fail every
    // later candidate the same way, so it ends the search with its own text.
    if (::lstat(candidate.c_str(), &status) == 0) continue;
    if (errno == ENOENT) return FreeOutputPath{std::move(candidate), n};
    return fail(os_error_text(errno));
  }
  return fail("Could not find an available output file name.");
}

}  // namespace vorlane::commands
