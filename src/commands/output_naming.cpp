#include "commands/output_naming.h"

#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "services/export_service/output_paths.h"

namespace vorlane::commands {

namespace fs = std::filesystem;

Result<FreeOutputPath> first_free_output_path(const fs::path& target) {
  for (unsigned n = 0; n <= export_service::kLastOutputCandidate; ++n) {
    fs::path candidate = VORLANE_TRY(export_service::numbered_output_path(target, n));
    struct stat status{};
    // Only "no such file" is free: a dangling link or an entry we cannot see
    // into is somebody's.
    if (::lstat(candidate.c_str(), &status) != 0 && errno == ENOENT) return FreeOutputPath{std::move(candidate), n};
  }
  return fail("Could not find an available output file name.");
}

}  // namespace vorlane::commands
