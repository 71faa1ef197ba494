/*
 * Creates a folder path from the top down, stopping at the first level that fails; levels already
 * made stay. An empty path succeeds without doing anything.
 */
#include "base/make_folders.h"

#include <sys/stat.h>

#include <cerrno>

#include "base/os_error.h"

namespace vorlane {

Status make_folders(const std::filesystem::path& folder) {
  std::filesystem::path at;
  for (const auto& part : folder) {
    at /= part;
    if (::mkdir(at.c_str(), 0777) == 0) continue;
    // Saved because stat() below may overwrite errno.
    const int error = errno;
    struct stat existing {};
    // stat() follows links, so a link to a folder counts as a folder.
    if (error == EEXIST && ::stat(at.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) continue;
    return fail(os_error_text(error));
  }
  return {};
}

}  // namespace vorlane
